# Sourced by the bench scripts: the middle one of the figures on stdin, one a line (the mean of the
# two middle ones for an even count).
median() { sort -g | awk '{v[NR] = $1} END {m = int((NR + 1) / 2); print (NR % 2) ? v[m] : (v[m] + v[m + 1]) / 2}'; }
