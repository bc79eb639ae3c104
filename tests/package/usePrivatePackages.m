function usePrivatePackages (root)
  % Points pkg at package lists and install folders under ROOT, so that a test never reads or
  % changes the user's or the system's installed packages. Every pkg call must also say -local:
  % pkg installs globally when run as root.
  pkg ("prefix", fullfile (root, "share"), fullfile (root, "lib"));
  pkg ("local_list", fullfile (root, "local_packages"));
  pkg ("global_list", fullfile (root, "global_packages"));
end
