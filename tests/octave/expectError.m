function expectError(f, message)
  % Calls f and checks that it fails with MESSAGE (Octave puts the module's name before it).
  try
    f();
  catch err
    got = err.message;
    if numel(got) < numel(message) || ~strcmp(got(end - numel(message) + 1:end), message)
      error('expected error "%s", got "%s"', message, got);
    end
    return;
  end
  error('expected error "%s", but the call succeeded', message);
end
