function missingDependencyTest (tarball)
  % On a machine without OpenCV's headers, pkg install stops before compiling with a message that
  % names the Debian package, and installs nothing.
  root = tempname ();
  mkdir (root);
  unwind_protect
    usePrivatePackages (root);
    % No system header folders: opencv2/core.hpp is not found, as without libopencv-core-dev.
    setenv ("OPENCV_CFLAGS", "-nostdinc");
    try
      pkg ("install", "-local", tarball);
      error ("pkg install succeeded without OpenCV's headers");
    catch err
      if (isempty (strfind (err.message, "install the Debian package libopencv-core-dev")))
        error ("unexpected message: %s", err.message);
      end
    end
    if (! isempty (pkg ("list")) || ! isempty (dir (fullfile (root, "*", "tracker-*"))))
      error ("pkg install left an installation behind");
    end
  unwind_protect_cleanup
    unsetenv ("OPENCV_CFLAGS");
    confirm_recursive_rmdir (false, "local");
    rmdir (root, "s");
  end_unwind_protect
end
