function pre_install (desc)
  % Stops `pkg install` before anything is compiled when a development package is missing, with
  % the package to install rather than a compiler error halfway through the build.
  % Windows' system() runs cmd.exe, which has no `command -v`; Octave for Windows brings make.
  if (! ispc () && system ("command -v make >/dev/null 2>&1") != 0)
    error ("%s: make not found: install the Debian package make", desc.name);
  end
  % The same mkoctfile that pkg hands to the build.
  mkoctfile = fullfile (__octave_config_info__ ("bindir"), "mkoctfile");
  [status, out] = system (sprintf ("make --no-print-directory -s -C src check MKOCTFILE='%s' 2>&1",
                                   mkoctfile));
  if (status != 0)
    % make's own "*** [check] Error 1" line adds nothing to the message.
    out = regexprep (out, '(^|\n)make(\[\d+\])?: \*\*\*[^\n]*', '');
    error ("%s", strtrim (out));
  end
end
