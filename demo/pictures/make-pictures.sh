#!/usr/bin/env bash
# Draws the small demo pictures (PNG) with ImageMagick. The PNG files are kept in the repository;
# run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
F=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
common=(-font "$F" -pointsize 14 -strip -define png:exclude-chunks=date,time)

# v(t): uniform acceleration from 0 to 8 m/s in 4 s.
convert -size 260x200 xc:white "${common[@]}" -stroke black -strokewidth 1 \
  -draw "line 40,170 240,170" -draw "line 40,170 40,15" \
  -draw "line 240,170 232,166" -draw "line 240,170 232,174" -draw "line 40,15 36,23" -draw "line 40,15 44,23" \
  -stroke gray -draw "line 200,170 200,50" -draw "line 40,50 200,50" \
  -stroke blue -strokewidth 2 -draw "line 40,170 200,50" \
  -stroke none -fill black -draw "text 210,190 't, с'" -draw "text 48,20 'v, м/с'" \
  -draw "text 195,188 '4'" -draw "text 22,55 '8'" -draw "text 28,188 '0'" graph_vt.png

# Two resistors in series with a source.
convert -size 300x150 xc:white "${common[@]}" -stroke black -strokewidth 2 -fill none \
  -draw "line 30,40 80,40" -draw "rectangle 80,28 130,52" -draw "line 130,40 170,40" \
  -draw "rectangle 170,28 220,52" -draw "line 220,40 270,40" -draw "line 270,40 270,110" \
  -draw "line 270,110 160,110" -draw "line 160,95 160,125" -draw "line 145,102 145,118" \
  -draw "line 145,110 30,110" -draw "line 30,110 30,40" \
  -stroke none -fill black -draw "text 78,20 'R1 = 2 Ом'" -draw "text 168,20 'R2 = 3 Ом'" \
  -draw "text 120,145 'U = 10 В'" circuit_series.png

# Two resistors in parallel with a source.
convert -size 300x190 xc:white "${common[@]}" -stroke black -strokewidth 2 -fill none \
  -draw "line 30,40 120,40" -draw "rectangle 120,28 170,52" -draw "line 170,40 260,40" \
  -draw "line 80,40 80,90" -draw "line 80,90 120,90" -draw "rectangle 120,78 170,102" \
  -draw "line 170,90 220,90" -draw "line 220,90 220,40" \
  -draw "line 260,40 260,150" -draw "line 260,150 160,150" -draw "line 160,135 160,165" \
  -draw "line 145,142 145,158" -draw "line 145,150 30,150" -draw "line 30,150 30,40" \
  -stroke none -fill black -draw "text 118,20 'R1 = 6 Ом'" -draw "text 118,122 'R2 = 3 Ом'" \
  -draw "text 118,185 'U = 12 В'" circuit_parallel.png

# A ray falling on a plane mirror at 30 degrees to its surface.
convert -size 260x160 xc:white "${common[@]}" -stroke black -strokewidth 3 \
  -draw "line 20,130 240,130" -strokewidth 1 -stroke gray -draw "line 130,130 130,20" \
  -stroke red -strokewidth 2 -draw "line 30,72 130,130" -draw "line 80,101 74,92" -draw "line 80,101 69,100" \
  -stroke none -fill black -draw "text 70,125 '30°'" -draw "text 100,155 'зеркало'" mirror.png

# A converging lens and an object in front of it.
convert -size 320x160 xc:white "${common[@]}" -stroke black -strokewidth 1 \
  -draw "line 10,80 310,80" -strokewidth 2 -draw "line 200,20 200,140" \
  -draw "line 200,20 193,30" -draw "line 200,20 207,30" -draw "line 200,140 193,130" -draw "line 200,140 207,130" \
  -stroke darkgreen -strokewidth 3 -draw "line 50,80 50,45" -draw "line 50,45 45,55" -draw "line 50,45 55,55" \
  -stroke none -fill black -draw "circle 100,80 103,80" -draw "circle 300,80 303,80" \
  -draw "text 95,100 'F'" -draw "text 295,100 'F'" -draw "text 40,120 'd = 30 см'" \
  -draw "text 100,150 'F = 20 см'" lens.png

# Three processes of an ideal gas on a p-V diagram.
convert -size 260x220 xc:white "${common[@]}" -stroke black -strokewidth 1 -fill none \
  -draw "line 40,190 240,190" -draw "line 40,190 40,15" \
  -stroke blue -strokewidth 2 -draw "line 70,60 200,60" \
  -stroke red -draw "line 90,80 90,175" \
  -stroke darkgreen -draw "bezier 110,40 130,130 170,160 230,165" \
  -stroke none -fill black -draw "text 205,55 '1'" -draw "text 95,178 '2'" -draw "text 225,160 '3'" \
  -draw "text 225,210 'V'" -draw "text 20,25 'p'" isoprocess.png

# Circuit symbols.
convert -size 120x60 xc:white "${common[@]}" -stroke black -strokewidth 2 -fill none \
  -draw "line 5,30 35,30" -draw "rectangle 35,20 85,40" -draw "line 85,30 115,30" sym_resistor.png
convert -size 120x60 xc:white "${common[@]}" -stroke black -strokewidth 2 \
  -draw "line 5,30 52,30" -draw "line 52,12 52,48" -draw "line 68,12 68,48" -draw "line 68,30 115,30" sym_capacitor.png
convert -size 120x60 xc:white "${common[@]}" -stroke black -strokewidth 2 \
  -draw "line 5,30 52,30" -draw "line 52,10 52,50" -strokewidth 4 -draw "line 66,20 66,40" \
  -strokewidth 2 -draw "line 66,30 115,30" sym_battery.png
convert -size 120x60 xc:white "${common[@]}" -stroke black -strokewidth 2 -fill none \
  -draw "line 5,30 42,30" -draw "circle 60,30 78,30" -draw "line 47,17 73,43" -draw "line 47,43 73,17" \
  -draw "line 78,30 115,30" sym_lamp.png

# A flowchart of a loop for the informatics tasks.
convert -size 260x250 xc:white "${common[@]}" -stroke black -strokewidth 2 -fill none \
  -draw "roundrectangle 80,5 180,35 12,12" -draw "rectangle 70,55 190,85" \
  -draw "polygon 130,105 190,130 130,155 70,130" -draw "rectangle 70,175 190,205" \
  -draw "line 130,35 130,55" -draw "line 130,85 130,105" -draw "line 130,155 130,175" \
  -draw "line 190,190 225,190" -draw "line 225,190 225,95" -draw "line 225,95 130,95" \
  -draw "line 70,130 30,130" -draw "line 30,130 30,240" -draw "line 30,240 90,240" \
  -stroke none -fill black -draw "text 108,26 'начало'" -draw "text 88,76 's:=0; i:=1'" \
  -draw "text 105,135 'i <= 4'" -draw "text 78,196 's:=s+i; i:=i+1'" -draw "text 35,125 'нет'" \
  -draw "text 135,170 'да'" -draw "text 95,245 'вывод s'" flowchart.png
