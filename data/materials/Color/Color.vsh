; Colour shader: positions through world x view-projection (c0..c3,
; transposed); every vertex takes the colour in c8 (flat grey, or the glow
; colour in the glow pass).
vs.1.1
dcl_position v0
m4x4 oPos, v0, c0
mov oD0, c8
