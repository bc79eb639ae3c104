function varargout = evidAffine(varargin)
  % Recording stand-in: writes the inputs, then calls the real module.
  global recordDir recordCount recordModule
  recordCount = recordCount + 1;
  f = fopen(fullfile(recordDir, sprintf('scene%03d.bin', recordCount)), 'w');
  u = varargin{1};
  ed = varargin{2};
  fwrite(f, [size(u, 2), size(ed, 1), size(ed, 2)], 'double');
  fwrite(f, u(:), 'double');
  fwrite(f, ed(:), 'double');
  fwrite(f, varargin{3}(:), 'double');
  fwrite(f, varargin{4}(:), 'double');
  fwrite(f, varargin{5}(:), 'double');
  fwrite(f, [varargin{6:9}], 'double');
  fclose(f);
  varargout = cell(1, max(nargout, 1));
  [varargout{:}] = feval(recordModule, varargin{:});
end
