; Trail ribbon: world positions through the view-projection rows (c0..c3),
; the fade colour, the texture coordinates and the fog-map coordinates from
; the cell's fog vector; the mark fades out with the fog distance.
vs.1.1
dcl_position v0
dcl_color0 v1
dcl_texcoord0 v2
dcl_texcoord1 v3
def c31, 0.0, 1.0, 0.0, 0.0
mul r0, v0.x, c0
mad r0, v0.y, c1, r0
mad r0, v0.z, c2, r0
add oPos, r0, c3
mov oD0, v1
mov oT0.xy, v2.xy
mad oT1.xy, v0.xy, v3.xy, v3.zw
