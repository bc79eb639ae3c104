function missingDependencyTest (tarball)
  % On a machine without a development package, pkg install stops before compiling with a message
  % that names the Debian package, and installs nothing.
  cases = {
    % variable, value as on a machine without the package, expected message
    "OPENCV_CFLAGS", "-nostdinc", ...  % no system header folders: opencv2/core.hpp is not found
      "opencv2/core.hpp not found (OPENCV_CFLAGS = -nostdinc): install the Debian package libopencv-core-dev";
    "OPENCV_LIBS", "-lopencv_core_absent", ...
      ["cannot link OpenCV (OPENCV_LIBS = -lopencv_core_absent): install the Debian packages " ...
       "libopencv-core-dev libopencv-imgproc-dev libopencv-features2d-dev libopencv-calib3d-dev"];
  };
  for i = 1:rows (cases)
    [variable, value, expected] = cases{i, :};
    root = tempname ();
    mkdir (root);
    unwind_protect
      usePrivatePackages (root);
      setenv (variable, value);
      try
        pkg ("install", "-local", tarball);
        error ("pkg install succeeded with %s=%s", variable, value);
      catch err
        if (isempty (strfind (err.message, expected)))
          error ("with %s=%s: expected \"%s\", got \"%s\"", variable, value, expected, err.message);
        end
      end
      if (! isempty (pkg ("list")) || ! isempty (dir (fullfile (root, "*", "tracker-*"))))
        error ("with %s=%s, pkg install left an installation behind", variable, value);
      end
    unwind_protect_cleanup
      unsetenv (variable);
      confirm_recursive_rmdir (false, "local");
      rmdir (root, "s");
    end_unwind_protect
  end
end
