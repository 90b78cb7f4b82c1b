// Inputs shared by the demo effects.
float4x4 IN_WorldViewProj;
float4x4 IN_ObjectMatrix;
float4 IN_SunLightDirection = { 0, 0, 1, 0 };  // towards the sun
float4 IN_SunColor = { 1, 1, 1, 1 };
float4 IN_GlobalAmbient = { 0.3, 0.3, 0.3, 1 };
float4 IN_ConstantColor = { 0.5, 0.5, 0.5, 1 };
float4 IN_GlowColor = { 0, 0, 0, 1 };
float IN_GlobalAlpha = 1.0;
float4 IN_OverrideColor = { 0, 0, 0, 0 };  // alpha 0: none; else mixed over the colour
