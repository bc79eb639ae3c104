function o = parseOptions(o, args, caller)
%PARSEOPTIONS  Name-value pairs over a struct of defaults; unknown names are refused.
%   o = parseOptions(defaults, {'name', value, ...})
%   o = parseOptions(defaults, {'name', value, ...}, caller)
%
%   Names are matched whatever their case. The messages start with "caller: " when it is given.
  if nargin < 3
    lead = '';
  else
    lead = [caller, ': '];
  end
  names = fieldnames(o);
  if mod(numel(args), 2) ~= 0
    if ischar(args{end})
      error('%soptions must come in name-value pairs: the last, ''%s'', has no value', lead, ...
            args{end});
    end
    error('%soptions must come in name-value pairs: the last argument has no value', lead);
  end
  for i = 1:2:numel(args)
    if ~ischar(args{i}) || ~isrow(args{i})
      error('%soption names must be text, e.g. ''%s'' (name %d is a %s %s)', lead, names{1}, ...
            (i + 1) / 2, sizeText(args{i}), class(args{i}));
    end
    k = find(strcmpi(names, args{i}), 1);
    if isempty(k)
      error('%sunknown option "%s"; the options are %s', lead, args{i}, strjoin(names', ', '));
    end
    o.(names{k}) = args{i + 1};
  end
end

function t = sizeText(v)
  t = strjoin(arrayfun(@num2str, size(v), 'UniformOutput', false), 'x');
end
