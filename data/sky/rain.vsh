; Rain drops: box-local positions through the box matrix (c0..c3, transposed)
; and the view-projection rows (c4..c7); the drop colour as given.
vs.1.1
dcl_position v0
dcl_color0 v1
m4x4 r0, v0, c0
mul r1, r0.x, c4
mad r1, r0.y, c5, r1
mad r1, r0.z, c6, r1
add oPos, r1, c7
mov oD0, v1
