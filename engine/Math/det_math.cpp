/*
 * Forwards to SLEEF's plain C scalar functions, whose u10 variants keep the error within about 1.0
 * ULP. The argument type selects float or double, and square roots use the compiler builtin
 * instead.
 */
#include "engine/Math/det_math.h"

#include <sleef.h>

namespace DetMath {

float Sin(float x) { return Sleef_sinf1_u10purec(x); }
float Cos(float x) { return Sleef_cosf1_u10purec(x); }
float Tan(float x) { return Sleef_tanf1_u10purec(x); }
float Atan2(float y, float x) { return Sleef_atan2f1_u10purec(y, x); }
float Sqrt(float x) { return __builtin_sqrtf(x); }

double Sin(double x) { return Sleef_sind1_u10purec(x); }
double Cos(double x) { return Sleef_cosd1_u10purec(x); }
double Tan(double x) { return Sleef_tand1_u10purec(x); }
double Atan2(double y, double x) { return Sleef_atan2d1_u10purec(y, x); }
double Sqrt(double x) { return __builtin_sqrt(x); }

}  // namespace DetMath
