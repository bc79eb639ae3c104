% A first look: the overlap of two polygons, as the tracker measures how windows overlap.
p1 = [0 2 2 0; 0 0 2 2];
p2 = [1 3 3 1; 0.5 0.5 3 3];
printf('overlap of the two squares: %d\n', polyOverlap(p1, p2));
