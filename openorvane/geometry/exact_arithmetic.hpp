#pragma once

namespace orvane::detail::exact
{
    // Error-free transformations of doubles: each gives a rounded result and
    // its exact rounding error, so that high + low equals the exact value.
    // They hold for round-to-nearest arithmetic without fused operations,
    // away from overflow.

    struct Pair
    {
        double high;
        double low;
    };

    /// a + b exactly, when |a| >= |b| or a is zero.
    inline Pair fast_two_sum( double a, double b )
    {
        const double x = a + b;
        const double b_virtual = x - a;
        return { x, b - b_virtual };
    }

    /// a + b exactly.
    inline Pair two_sum( double a, double b )
    {
        const double x = a + b;
        const double b_virtual = x - a;
        const double a_virtual = x - b_virtual;
        return { x, ( a - a_virtual ) + ( b - b_virtual ) };
    }

    /// The rounding error of x = a - b.
    inline double two_diff_tail( double a, double b, double x )
    {
        const double b_virtual = a - x;
        const double a_virtual = x + b_virtual;
        return ( a - a_virtual ) + ( b_virtual - b );
    }

    /// a - b exactly.
    inline Pair two_diff( double a, double b )
    {
        const double x = a - b;
        return { x, two_diff_tail( a, b, x ) };
    }

    /// a as two halves of 26 significant bits each.
    inline Pair split( double a )
    {
        constexpr double SPLITTER = 134217729.0; // 2^27 + 1
        const double c = SPLITTER * a;
        const double a_big = c - a;
        const double high = c - a_big;
        return { high, a - high };
    }

    /// a * b exactly.
    inline Pair two_product( double a, double b )
    {
        const double x = a * b;
        const auto [a_high, a_low] = split( a );
        const auto [b_high, b_low] = split( b );
        const double error1 = x - ( a_high * b_high );
        const double error2 = error1 - ( a_low * b_high );
        const double error3 = error2 - ( a_high * b_low );
        return { x, ( a_low * b_low ) - error3 };
    }
} // namespace orvane::detail::exact
