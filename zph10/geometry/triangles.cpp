/*
 * Solves a triangle from three of its parts, with one function for each combination of known parts
 * and one for right triangles. Each solver first calls begin, then refuses unsuitable input,
 * computes into locals and stores through the caller's pointers only when no refusal can follow.
 * What counts as positive, equal or flat depends on georoundoff, a global, so the same input may
 * be accepted under one tolerance and refused under another. Results of asindeg and acosdeg pass
 * through deg2rad, because the interface is in radians.
 */
#include "zph10/geometry/triangles.h"

#include <cmath>

namespace {

// Successful paths return TG_OK without recording it again, so this reset is what clears an error
// left by an earlier call. The solvers ignore the return value.
int begin(const char* routine) {
    tg_set_routine(routine);
    return tg_set_error(TG_OK);
}

// Used by the oblique solvers only; righttriangle compares with TG_QUARTER instead.
bool is_right_angle(double x) {
    return parmeq(x, TG_RIGHT_ANGLE_TEST);
}

// Rounding can push a cosine slightly outside -1 to 1, where it has no angle. A NaN fails both
// comparisons and comes back unchanged.
double clamp_unit(double k) {
    return k > 1.0 ? 1.0 : (k < -1.0 ? -1.0 : k);
}

// Checks shared by the solvers given two angles and a side.
int check_two_angles(double side, double A, double B) {
    // Tested first, so a right angle is reported as such even when the side is also not positive.
    if (is_right_angle(A) || is_right_angle(B)) return TG_ERR_RIGHT_ANGLE;
    if (!parmpos(A) || !parmpos(B) || !parmpos(side)) return TG_ERR_NOT_POSITIVE;
    // Leaves the third angle larger than the tolerance. asaoblique divides by its sine, which
    // would vanish for a sum of a half turn.
    if (A + B >= TG_HALF - georoundoff) return TG_ERR_ANGLE_SUM;
    return TG_OK;
}

} // namespace

int sssoblique(double a, double b, double c, double* A, double* B, double* C) {
    begin("sssoblique");
    const double t = georoundoff;
    // Must precede the quotients below, which divide by products of the sides.
    if (!parmpos(a) || !parmpos(b) || !parmpos(c)) return tg_set_error(TG_ERR_NO_TRIANGLE);
    const double kc = (a * a + b * b - c * c) / (2.0 * a * b);
    // A cosine within -1 to 1 is the whole triangle inequality, so no other side test is needed.
    // Sides 1, 2, 4 give (1 + 4 - 16) / 4 = -2.75 and are refused.
    if (kc < -1.0 - t || kc > 1.0 + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
    const double angle_c = deg2rad(acosdeg(kc));
    // B from the law of cosines as well: the sine would fold an obtuse B
    // onto its acute supplement.
    const double kb = clamp_unit((a * a + c * c - b * b) / (2.0 * a * c));
    const double angle_b = deg2rad(acosdeg(kb));
    *C = angle_c;
    *B = angle_b;
    *A = TG_HALF - (angle_b + angle_c);
    return TG_OK;
}

int sasoblique(double a, double b, double C, double* c, double* A, double* B) {
    begin("sasoblique");
    if (is_right_angle(C)) return tg_set_error(TG_ERR_RIGHT_ANGLE);
    if (!parmpos(C) || !parmpos(a) || !parmpos(b)) return tg_set_error(TG_ERR_NOT_POSITIVE);
    // Law of cosines. For B, sin(C) * b is the height of corner A above side a, and a - cos(C) * b
    // the distance from B to its foot. With a = 1, b = 3 and C = 60 degrees these are 2.598 and
    // -0.5, which makes B about 1.76, obtuse.
    const double side_c = std::sqrt(a * a + b * b - 2.0 * a * b * std::cos(C));
    // Two-argument arc tangent keeps B in (0, pi) when it is obtuse.
    const double angle_b = std::atan2(std::sin(C) * b, a - std::cos(C) * b);
    *c = side_c;
    *B = angle_b;
    *A = TG_HALF - (angle_b + C);
    return TG_OK;
}

int asaoblique(double c, double A, double B, double* a, double* b, double* C) {
    begin("asaoblique");
    const int err = check_two_angles(c, A, B);
    if (err != TG_OK) return tg_set_error(err);
    const double angle_c = TG_HALF - (A + B);
    // The known side lies between the given angles and so opposite C, which is why the law of
    // sines is scaled by sin C.
    const double k = recip_tol(std::sin(angle_c));
    *a = std::sin(A) * k * c;
    *b = std::sin(B) * k * c;
    *C = angle_c;
    return TG_OK;
}

int saaoblique(double a, double A, double B, double* b, double* c, double* C) {
    begin("saaoblique");
    const int err = check_two_angles(a, A, B);
    if (err != TG_OK) return tg_set_error(err);
    const double angle_c = TG_HALF - (A + B);
    // Here the known side lies opposite A, so the common ratio is a / sin A.
    const double k = recip_tol(std::sin(A));
    *b = std::sin(B) * k * a;
    *c = std::sin(angle_c) * k * a;
    *C = angle_c;
    return TG_OK;
}

int ssaoblique(double a, double b, double A, double* C, double* B, double* c) {
    begin("ssaoblique");
    const double t = georoundoff;
    if (!parmpos(a) || !parmpos(b)) return tg_set_error(TG_ERR_SSA);
    // An angle of a triangle lies strictly between 0 and a half turn.
    if (!parmpos(A) || A >= TG_HALF - t) return tg_set_error(TG_ERR_SSA);
    // The sine of B by the law of sines. For an acute A with a shorter than b it decides the case:
    // a = 1, b = 2, A = pi/6 gives 1, a single right triangle; a = 1.5 gives 0.67, which fits two
    // triangles; a = 0.8 gives 1.25, which fits none. The last two share one error.
    const double s = std::sin(A) * b / a;
    double angle_b;
    if (A >= TG_RIGHT_ANGLE_TEST - t) {
        // The side opposite a right or obtuse angle must be the longest.
        if (a <= b + t) return tg_set_error(TG_ERR_SSA);
        // B has to be acute beside such an A, so the arc sine's answer is the right one.
        angle_b = deg2rad(asindeg(s));
    } else if (a >= b - t) {
        // B is no larger than A apart from the tolerance, so again the acute answer is the one
        // wanted.
        angle_b = deg2rad(asindeg(s));
    } else {
        // a shorter than b: only the single right-angled solution.
        if (!parmeq(s, 1.0)) return tg_set_error(TG_ERR_SSA);
        *B = TG_RIGHT_ANGLE_TEST;
        *C = TG_HALF - (A + TG_RIGHT_ANGLE_TEST);
        *c = std::sqrt(b * b - a * a);
        return TG_OK;
    }
    const double angle_c = TG_HALF - (A + angle_b);
    *B = angle_b;
    *C = angle_c;
    *c = std::sin(angle_c) * a / std::sin(A);
    return TG_OK;
}

// All six values are read as well as written, so the caller must set the unknown ones to 0. The
// angle found to be right keeps the value it came with.
int righttriangle(double* A, double* B, double* C, double* a, double* b, double* c) {
    begin("righttriangle");
    const double t = georoundoff;
    const double q = TG_QUARTER;

    // Which angle is right.
    const bool a_right = parmeq(*A, q), b_right = parmeq(*B, q), c_right = parmeq(*C, q);
    int right;
    if (a_right && b_right) return tg_set_error(TG_ERR_NO_TRIANGLE);
    if (a_right)
        right = 0;
    else if (b_right)
        right = 1;
    else
        right = -1;
    // C is tested apart from A and B, so a right C together with either of them is refused too.
    if (c_right) {
        if (right >= 0) return tg_set_error(TG_ERR_NO_TRIANGLE);
        right = 2;
    }
    if (right < 0) return tg_set_error(TG_ERR_NO_RIGHT_ANGLE);

    // Name the values around the right angle (working copies).
    double v_a = *A, v_b = *B, v_c = *C, s_a = *a, s_b = *b, s_c = *c;
    // These point at the working copies, never at the caller's values, so a case may fail halfway
    // without leaving a partly solved triangle behind.
    double *angle1, *angle2, *leg1, *leg2, *hyp;
    // In each case angle1 lies opposite leg1 and angle2 opposite leg2; the formulas below depend
    // on that pairing. A right angle at A, for instance, makes a the hypotenuse and b and c the
    // legs.
    switch (right) {
    case 0:
        angle1 = &v_b;
        angle2 = &v_c;
        leg1 = &s_b;
        leg2 = &s_c;
        hyp = &s_a;
        break;
    case 1:
        angle1 = &v_a;
        angle2 = &v_c;
        leg1 = &s_a;
        leg2 = &s_c;
        hyp = &s_b;
        break;
    default:
        angle1 = &v_b;
        angle2 = &v_a;
        leg1 = &s_b;
        leg2 = &s_a;
        hyp = &s_c;
        break;
    }

    // The case: the last that applies wins.
    const bool g_leg1 = *leg1 > t, g_leg2 = *leg2 > t, g_hyp = *hyp > t;
    const bool g_ang1 = *angle1 > t, g_ang2 = *angle2 > t;
    // Two values are used and the other three replaced, without checking whether surplus ones
    // agree. Given leg2, hyp and both angles, kinds 2, 4, 5 and 8 apply in turn and 9 wins.
    int kind = 0;
    if (g_leg1 && g_leg2) kind = 1;
    if (g_leg2 && g_hyp) kind = 2;
    if (g_leg1 && g_hyp) kind = 3;
    if (g_leg2 && g_ang1) kind = 4;
    if (g_leg2 && g_ang2) kind = 5;
    if (g_leg1 && g_ang1) kind = 6;
    if (g_leg1 && g_ang2) kind = 7;
    if (g_hyp && g_ang1) kind = 8;
    if (g_hyp && g_ang2) kind = 9;

    // Solve.
    switch (kind) {
    case 1:
        *hyp = std::sqrt(*leg1 * *leg1 + *leg2 * *leg2);
        *angle2 = std::atan(*leg2 / *leg1);
        *angle1 = q - *angle2;
        break;
    case 2:
        if (*leg2 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg1 = std::sqrt(*hyp * *hyp - *leg2 * *leg2);
        *angle2 = deg2rad(asindeg(*leg2 / *hyp));
        *angle1 = q - *angle2;
        break;
    case 3:
        if (*leg1 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg2 = std::sqrt(*hyp * *hyp - *leg1 * *leg1);
        *angle2 = deg2rad(acosdeg(*leg1 / *hyp));
        *angle1 = q - *angle2;
        break;
    case 4:
        if (std::cos(*angle1) == 0.0) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *hyp = *leg2 / std::cos(*angle1);
        // An angle1 beyond a quarter turn has a negative cosine: leg2 = 3 with angle1 = 2.0 gives
        // a hypotenuse near -7.2, which is refused here.
        if (*leg2 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg1 = std::sqrt(*hyp * *hyp - *leg2 * *leg2);
        *angle2 = q - *angle1;
        break;
    case 5:
        if (std::sin(*angle2) == 0.0) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *hyp = *leg2 / std::sin(*angle2);
        if (*leg2 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg1 = std::sqrt(*hyp * *hyp - *leg2 * *leg2);
        *angle1 = q - *angle2;
        break;
    case 6:
        *angle2 = q - *angle1;
        // cos(angle2) equals sin(angle1), so leg1 = 4 opposite 0.9273 gives 4 / 0.8 = 5.
        if (std::cos(*angle2) == 0.0) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *hyp = *leg1 / std::cos(*angle2);
        if (*leg1 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg2 = std::sqrt(*hyp * *hyp - *leg1 * *leg1);
        break;
    case 7:
        if (std::cos(*angle2) == 0.0) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *hyp = *leg1 / std::cos(*angle2);
        if (*leg1 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg2 = std::sqrt(*hyp * *hyp - *leg1 * *leg1);
        *angle1 = q - *angle2;
        break;
    case 8:
        *angle2 = q - *angle1;
        *leg1 = *hyp * std::cos(*angle2);
        if (*leg1 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg2 = std::sqrt(*hyp * *hyp - *leg1 * *leg1);
        break;
    case 9:
        *leg2 = *hyp * std::sin(*angle2);
        if (*leg2 > *hyp + t) return tg_set_error(TG_ERR_NO_TRIANGLE);
        *leg1 = std::sqrt(*hyp * *hyp - *leg2 * *leg2);
        *angle1 = q - *angle2;
        break;
    // Fewer than two values, or two angles alone, which fix the shape but not the size.
    default:
        return tg_set_error(TG_ERR_NO_TRIANGLE);
    }

    // Write back.
    *A = v_a;
    *B = v_b;
    *C = v_c;
    *a = s_a;
    *b = s_b;
    *c = s_c;
    return TG_OK;
}
