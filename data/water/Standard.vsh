; Water surface: the plane at the surface height, lifted by three sine waves;
; coordinates for the bump, reflection, normal, border-line and shore maps.
vs.1.1
dcl_position v0
def c31, 0.5, 6.2831853, 0.0, 1.0
; world position (x, y, height, 1)
mov r0, v0
mov r0.z, c0.z
mov r0.w, c31.w
; three waves: phase = dot(dir, xy) + time, taken to -pi..pi, sine by its series
mul r1.x, r0.x, c16.x
mad r1.x, r0.y, c16.y, r1.x
add r1.x, r1.x, c16.w
mul r1.y, r0.x, c18.x
mad r1.y, r0.y, c18.y, r1.y
add r1.y, r1.y, c18.w
mul r1.z, r0.x, c20.x
mad r1.z, r0.y, c20.y, r1.z
add r1.z, r1.z, c20.w
frc r1.xyz, r1
sub r1.xyz, r1, c31.x
mul r1.xyz, r1, c31.y
mul r2.xyz, r1, r1
mul r3.xyz, r2, c14.w
add r3.xyz, r3, c14.z
mul r3.xyz, r3, r2
add r3.xyz, r3, c14.y
mul r3.xyz, r3, r2
add r3.xyz, r3, c14.x
mul r3.xyz, r3, r1
mad r0.z, r3.x, c17.w, r0.z
mad r0.z, r3.y, c19.w, r0.z
mad r0.z, r3.z, c21.w, r0.z
; clip position: row vector times the view-projection rows c4..c7
mul r4, r0.x, c4
mad r4, r0.y, c5, r4
mad r4, r0.z, c6, r4
add r4, r4, c7
mov oPos, r4
; bump and normal maps scroll with the surface
mad oT0.xy, r0.xy, c8.xy, c8.zw
mul r5.xy, r0.xy, c8.xy
mul oT2.xy, r5.xy, c31.x
; reflection over the merged bounds
sub r6.xy, r0.xy, c12.zw
mul oT1.xy, r6.xy, c12.xy
; border-line map over the whole terrain, shore texture tiled
mul oT3.xy, r0.xy, c89.xy
mul oT4.xy, r0.xy, c8.xy
; fade towards the far plane: alpha = clamp((far - 100 - d) * 0.01)
sub r7.xyz, r0.xyz, c9.xyz
dp3 r7.w, r7, r7
rsq r7.w, r7.w
rcp r7.w, r7.w
sub r8.x, c66.x, r7.w
mul r8.x, r8.x, c66.y
min r8.x, r8.x, c31.w
max oD0.w, r8.x, c31.z
mov oD0.xyz, c31.w
