# The two growth figures side by side. report.py calls it with
#   clickdata, startdata  data files: n, program median, low, high, floor median, low, high
#                         (startdata: then the bare window's median, low, high)
#   clicklast             the program's group click at the largest group (ms)
#   out                   the PNG to write
set terminal pngcairo size 1200,480 font "DejaVu Sans,10"
set output out
set multiplot layout 1,2
set grid
set key top left
set logscale xy
set ylabel "ms (median, bars min–max)"

set title "Group click until the list has painted (offscreen)"
set xlabel "models in the group"
set xrange [800:40000]
plot clickdata using 1:2:3:4 with yerrorlines lw 2 pt 7 title "program", \
     clickdata using 1:5:6:7 with yerrorlines lw 2 pt 5 title "floor: C API query + list fill", \
     [1000:30000] clicklast * x / 30000.0 with lines dt 2 lc "gray40" title "linear through the program's last point"

set title "Start until the window has painted, whole process (offscreen)"
set xlabel "groups in the store"
set xrange [7:14000]
plot startdata using 1:2:3:4 with yerrorlines lw 2 pt 7 title "program", \
     startdata using 1:5:6:7 with yerrorlines lw 2 pt 5 title "floor: groups read through the C API", \
     startdata using 1:8:9:10 with yerrorlines lw 1 pt 4 dt 2 title "bare window (reference)"
unset multiplot
