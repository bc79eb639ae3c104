function o = parseOptions(o, args)
%PARSEOPTIONS  Name-value pairs over a struct of defaults; unknown names are refused.
%   o = parseOptions(defaults, {'name', value, ...})
  if mod(numel(args), 2) ~= 0
    error('options must come in name-value pairs');
  end
  names = fieldnames(o);
  for i = 1:2:numel(args)
    k = find(strcmpi(names, args{i}), 1);
    if isempty(k)
      error('unknown option "%s"', args{i});
    end
    o.(names{k}) = args{i + 1};
  end
end
