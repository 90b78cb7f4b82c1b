; 3D text: each glyph vertex carries its quad centre (x, y), its vertical
; corner offset (z) and its horizontal corner offset (texture z). The quad is
; laid out along the camera's right (c50) and up (c51) axes, scaled by the
; entity's scale (c25) and placed at its position (c24), then projected by
; the view-projection (c0..c3, transposed). Text lines run down, so y is
; turned into an upward offset.
vs.1.1
dcl_position v0
dcl_color0 v1
dcl_texcoord0 v2
def c31, 0.0, 1.0, 0.0, 0.0
add r0.x, v0.x, v2.z
sub r0.y, v0.z, v0.y
mul r0.xy, r0.xy, c25.xy
mul r1.xyz, r0.x, c50.xyz
mad r1.xyz, r0.y, c51.xyz, r1.xyz
add r1.xyz, r1.xyz, c24.xyz
mov r1.w, c31.y
m4x4 oPos, r1, c0
mov oD0, v1
mov oT0.xy, v2.xy
