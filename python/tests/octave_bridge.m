function octave_bridge(root)
  % Runs the cases the Python tests wrote under ROOT through the Octave modules: cases.txt has a
  % line "module nout nin" per case, case<k>/in.txt the inputs; the outputs go to case<k>/out.txt,
  % a refusal's message to case<k>/error.txt.
  fid = fopen(fullfile(root, 'cases.txt'));
  k = 0;
  while true
    line = fgetl(fid);
    if ~ischar(line), break; end
    parts = strsplit(strtrim(line));
    nout = str2double(parts{2});
    folder = fullfile(root, sprintf('case%03d', k));
    args = readArrays(folder, 'in', str2double(parts{3}));
    outs = cell(1, nout);
    try
      [outs{:}] = feval(parts{1}, args{:});
      writeArrays(folder, 'out', outs);
    catch err
      f = fopen(fullfile(folder, 'error.txt'), 'w');
      fwrite(f, err.message);
      fclose(f);
    end
    k = k + 1;
  end
  fclose(fid);
end

% Manifest lines "index field class complex ndims dims..." (field "-" for a plain array), each
% array's values column-major in <prefix><line>.bin, the imaginary part after the real one.
function args = readArrays(folder, prefix, n)
  args = cell(1, n);
  lines = strsplit(fileread(fullfile(folder, [prefix '.txt'])), "\n");
  for j = 1:numel(lines)
    if isempty(strtrim(lines{j})), continue; end
    p = strsplit(strtrim(lines{j}));
    index = str2double(p{1});
    cls = p{3};
    dims = str2double(p(6:end));
    stored = cls;
    if strcmp(cls, 'logical'), stored = 'uint8'; end
    f = fopen(fullfile(folder, sprintf('%s%d.bin', prefix, j - 1)));
    v = fread(f, prod(dims), [stored '=>' stored]);
    if str2double(p{4})
      v = complex(v, fread(f, prod(dims), [stored '=>' stored]));
    end
    fclose(f);
    v = reshape(v, dims);
    if strcmp(cls, 'logical'), v = logical(v); end
    if strcmp(p{2}, '-')
      args{index} = v;
    else
      if ~isstruct(args{index}), args{index} = struct(); end
      args{index}.(p{2}) = v;
    end
  end
end

function writeArrays(folder, prefix, values)
  m = fopen(fullfile(folder, [prefix '.txt']), 'w');
  j = 0;
  for index = 1:numel(values)
    v = values{index};
    if isstruct(v)
      names = fieldnames(v);
      for q = 1:numel(names)
        writeOne(m, folder, prefix, j, index, names{q}, v.(names{q}));
        j = j + 1;
      end
    else
      writeOne(m, folder, prefix, j, index, '-', v);
      j = j + 1;
    end
  end
  fclose(m);
end

function writeOne(m, folder, prefix, j, index, field, v)
  cls = class(v);
  fprintf(m, '%d %s %s %d %d%s\n', index, field, cls, iscomplex(v), ndims(v), sprintf(' %d', size(v)));
  stored = cls;
  if strcmp(cls, 'logical'), stored = 'uint8'; v = uint8(v); end
  f = fopen(fullfile(folder, sprintf('%s%d.bin', prefix, j)), 'w');
  fwrite(f, real(v(:)), stored);
  if iscomplex(v), fwrite(f, imag(v(:)), stored); end
  fclose(f);
end
