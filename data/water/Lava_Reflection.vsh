; Reflective lava: two lava layers scrolling on their own, the reflection
; over the merged bounds.
vs.1.1
dcl_position v0
def c31, 0.5, 6.2831853, 0.0, 1.0
mov r0, v0
mov r0.z, c0.z
mov r0.w, c31.w
mul r4, r0.x, c4
mad r4, r0.y, c5, r4
mad r4, r0.z, c6, r4
add r4, r4, c7
mov oPos, r4
mul r1.xy, r0.xy, c8.xy
add r2.xy, r1.xy, c13.yz
add oT0.xy, r2.xy, c13.x
mul r3.xy, r1.xy, c31.x
add r3.xy, r3.xy, c22.yz
sub oT1.xy, r3.xy, c22.x
sub r6.xy, r0.xy, c12.zw
mul oT2.xy, r6.xy, c12.xy
mov oD0, c31.w
