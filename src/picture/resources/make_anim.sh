#!/usr/bin/env bash
# Draws the wait animation, resource 165 of type "ANIM": a 200x57 GIF89a of four frames, each
# shown for 20/100 s and left in place (disposal 1), with a transparent colour. Its top band is
# left empty for the dialog's "Please Wait..." text; below it a bar of four segments fills up
# one segment per frame. Frame 1 draws the empty bar and the first segment, frames 2 to 4 only
# the segment they add. Needs ImageMagick's convert.
#   bash make_anim.sh [output.gif]   (default: anim165.gif beside this script)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/anim165.gif}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

matte='#efefef'   # what anti-aliased edges blend into; made transparent at the end
slotFill='#f8fafc'
slotEdge='#a9b7c8'
fillTop='#7fb6f0'
fillBottom='#2a6cc4'
fillEdge='#1d56a3'

width=200 height=57
segW=38 segH=18 gap=6 top=30
left=$(( (width - (4 * segW + 3 * gap)) / 2 ))

segX() { echo $(( left + $1 * (segW + gap) )); }

# The empty bar: four rounded slots.
draw=()
for i in 0 1 2 3; do
  x=$(segX $i)
  draw+=(-draw "roundrectangle $x,$top $((x + segW - 1)),$((top + segH - 1)) 4,4")
done
convert -size ${width}x${height} "xc:$matte" -fill "$slotFill" -stroke "$slotEdge" -strokewidth 1 \
  "${draw[@]}" "$work/bar.png"

# One filled segment: a vertical gradient clipped to a rounded rectangle, with a darker edge.
convert -size ${segW}x${segH} "gradient:$fillTop-$fillBottom" \
  \( -size ${segW}x${segH} xc:black -fill white \
     -draw "roundrectangle 0,0 $((segW - 1)),$((segH - 1)) 4,4" \) \
  -alpha off -compose CopyOpacity -composite \
  -fill none -stroke "$fillEdge" -strokewidth 1 \
  -draw "roundrectangle 0,0 $((segW - 1)),$((segH - 1)) 4,4" "$work/segment.png"
# A highlight along the top of the segment.
convert "$work/segment.png" -fill 'rgba(255,255,255,0.45)' -stroke none \
  -draw "roundrectangle 2,1 $((segW - 3)),$((segH / 2 - 1)) 3,3" "$work/segment.png"

# The composed screen after each frame: the bar with segments 0..k filled.
cp "$work/bar.png" "$work/screen-0.png"
for k in 0 1 2 3; do
  base="$work/screen-$k.png"
  [ "$k" -gt 0 ] && base="$work/screen-$((k - 1)).png"
  convert "$base" "$work/segment.png" -geometry +$(segX $k)+$top -compose Over -composite \
    "$work/screen-$k.png"
done

# Frame 1 is the whole screen; frames 2..4 are their segment's box (one pixel of margin, so
# every frame holds some transparent colour), placed at the box's offset.
convert "$work/screen-0.png" +dither -transparent "$matte" "$work/frame-0.gif"
for k in 1 2 3; do
  x=$(( $(segX $k) - 1 )) y=$(( top - 1 ))
  convert "$work/screen-$k.png" -crop $((segW + 2))x$((segH + 2))+$x+$y +dither -transparent "$matte" \
    "$work/frame-$k.gif"
done

convert -dispose None -delay 20 -loop 0 \
  "$work/frame-0.gif" "$work/frame-1.gif" "$work/frame-2.gif" "$work/frame-3.gif" "$out"
