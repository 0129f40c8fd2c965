#include <openorvane/geometry/orient3d_adaptive.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>

#include <openorvane/geometry/exact_arithmetic.hpp>

namespace
{
    constexpr double EPSILON = std::numeric_limits< double >::epsilon() / 2.;

    using orvane::detail::side_of;

    constexpr double O3D_ERROR_BOUND_B = ( 3.0 + 28.0 * EPSILON ) * EPSILON;
    constexpr double O3D_ERROR_BOUND_C =
        ( 26.0 + 288.0 * EPSILON ) * EPSILON * EPSILON;
    constexpr double RESULT_ERROR_BOUND = ( 3.0 + 8.0 * EPSILON ) * EPSILON;

    /// Nonzero coordinates at least this large in magnitude are
    /// multiples of 2^-352, so that every product of three differences
    /// or rounding errors of differences is a multiple of 2^-1056: the
    /// arithmetic below then never rounds in the subnormal range, where
    /// its error bounds would not hold.
    constexpr double MIN_MAGNITUDE = 0x1p-300;
    /// Coordinates at most this large keep the differences below 2^334,
    /// their splitting and their triple products finite.
    constexpr double MAX_MAGNITUDE = 0x1p+333;

    using orvane::detail::exact::fast_two_sum;
    using orvane::detail::exact::two_diff_tail;
    using orvane::detail::exact::two_product;
    using orvane::detail::exact::two_sum;

    /// a * b - c * d exactly, as four components of increasing
    /// magnitude (some may be zero).
    inline std::array< double, 4 > two_products_difference(
        double a, double b, double c, double d )
    {
        const auto [a1, a0] = two_product( a, b );
        const auto [b1, b0] = two_product( c, d );
        // (a1 + a0) - b0, then minus b1.
        const auto [i, x0] = two_sum( a0, -b0 );
        const auto [j, k] = two_sum( a1, i );
        const auto [m, x1] = two_sum( k, -b1 );
        const auto [x3, x2] = two_sum( j, m );
        return { x0, x1, x2, x3 };
    }

    /// h = e * b exactly, zero components dropped; returns the length
    /// of h (at least 1). h must hold 2 * e_length components.
    inline std::size_t scale_expansion(
        const double* e, std::size_t e_length, double b, double* h )
    {
        std::size_t length{ 0 };
        auto [q, low] = two_product( e[0], b );
        if( low != 0 )
        {
            h[length++] = low;
        }
        for( std::size_t i = 1; i < e_length; i++ )
        {
            const auto [product1, product0] = two_product( e[i], b );
            const auto [sum, error] = two_sum( q, product0 );
            if( error != 0 )
            {
                h[length++] = error;
            }
            const auto [next, rest] = fast_two_sum( product1, sum );
            if( rest != 0 )
            {
                h[length++] = rest;
            }
            q = next;
        }
        if( q != 0 || length == 0 )
        {
            h[length++] = q;
        }
        return length;
    }

    /// h = e + f exactly, zero components dropped; returns the length
    /// of h (at least 1). Both inputs are non-empty expansions of
    /// increasing magnitude; h must hold their total length.
    inline std::size_t sum_expansions( const double* e,
        std::size_t e_length,
        const double* f,
        std::size_t f_length,
        double* h )
    {
        // The components of both, merged by increasing magnitude.
        std::size_t ei{ 0 };
        std::size_t fi{ 0 };
        const auto take_e = [&]() {
            if( fi == f_length )
            {
                return true;
            }
            if( ei == e_length )
            {
                return false;
            }
            const double e_now = e[ei];
            const double f_now = f[fi];
            return ( f_now > e_now ) == ( f_now > -e_now );
        };
        const auto next = [&]() { return take_e() ? e[ei++] : f[fi++]; };
        std::size_t length{ 0 };
        double q = next();
        if( ei + fi < e_length + f_length )
        {
            const auto [sum, error] = fast_two_sum( next(), q );
            q = sum;
            if( error != 0 )
            {
                h[length++] = error;
            }
            while( ei + fi < e_length + f_length )
            {
                const auto [sum2, error2] = two_sum( q, next() );
                q = sum2;
                if( error2 != 0 )
                {
                    h[length++] = error2;
                }
            }
        }
        if( q != 0 || length == 0 )
        {
            h[length++] = q;
        }
        return length;
    }

    /// True when every coordinate is zero or of a magnitude within
    /// [MIN_MAGNITUDE, MAX_MAGNITUDE].
    inline bool orient3d_adaptive_applies(
        std::initializer_list< const std::array< double, 3 >* > points )
    {
        for( const auto* point : points )
        {
            for( const auto value : *point )
            {
                const double magnitude = std::fabs( value );
                if( value != 0
                    && !( magnitude >= MIN_MAGNITUDE
                          && magnitude <= MAX_MAGNITUDE ) )
                {
                    return false;
                }
            }
        }
        return true;
    }

    
} // namespace

namespace orvane
{
    namespace detail
    {
        std::optional< SIDE > orient3d_adaptive_sign(
            const std::array< double, 3 >& pa,
            const std::array< double, 3 >& pb,
            const std::array< double, 3 >& pc,
            const std::array< double, 3 >& pd,
            double permanent )
        {
            if( !orient3d_adaptive_applies( { &pa, &pb, &pc, &pd } ) )
            {
                return std::nullopt;
            }
            const double adx = pa[0] - pd[0];
            const double bdx = pb[0] - pd[0];
            const double cdx = pc[0] - pd[0];
            const double ady = pa[1] - pd[1];
            const double bdy = pb[1] - pd[1];
            const double cdy = pc[1] - pd[1];
            const double adz = pa[2] - pd[2];
            const double bdz = pb[2] - pd[2];
            const double cdz = pc[2] - pd[2];

            // The determinant of the rounded differences, exactly.
            const auto bc = two_products_difference( bdx, cdy, cdx, bdy );
            const auto ca = two_products_difference( cdx, ady, adx, cdy );
            const auto ab = two_products_difference( adx, bdy, bdx, ady );
            std::array< double, 8 > a_det;
            std::array< double, 8 > b_det;
            std::array< double, 8 > c_det;
            const auto a_length = scale_expansion( bc.data(), 4, adz, a_det.data() );
            const auto b_length = scale_expansion( ca.data(), 4, bdz, b_det.data() );
            const auto c_length = scale_expansion( ab.data(), 4, cdz, c_det.data() );
            std::array< double, 16 > ab_det;
            const auto ab_length = sum_expansions(
                a_det.data(), a_length, b_det.data(), b_length, ab_det.data() );
            std::array< double, 24 > total;
            const auto total_length = sum_expansions(
                ab_det.data(), ab_length, c_det.data(), c_length, total.data() );
            double det{ 0 };
            for( std::size_t i = 0; i < total_length; i++ )
            {
                det += total[i];
            }
            double error_bound = O3D_ERROR_BOUND_B * permanent;
            if( det >= error_bound || -det >= error_bound )
            {
                return side_of( det );
            }

            const double adx_tail = two_diff_tail( pa[0], pd[0], adx );
            const double bdx_tail = two_diff_tail( pb[0], pd[0], bdx );
            const double cdx_tail = two_diff_tail( pc[0], pd[0], cdx );
            const double ady_tail = two_diff_tail( pa[1], pd[1], ady );
            const double bdy_tail = two_diff_tail( pb[1], pd[1], bdy );
            const double cdy_tail = two_diff_tail( pc[1], pd[1], cdy );
            const double adz_tail = two_diff_tail( pa[2], pd[2], adz );
            const double bdz_tail = two_diff_tail( pb[2], pd[2], bdz );
            const double cdz_tail = two_diff_tail( pc[2], pd[2], cdz );
            if( adx_tail == 0 && bdx_tail == 0 && cdx_tail == 0 && ady_tail == 0
                && bdy_tail == 0 && cdy_tail == 0 && adz_tail == 0
                && bdz_tail == 0 && cdz_tail == 0 )
            {
                // Exact differences: the expansion is the determinant, and
                // its largest component carries its sign.
                return side_of( total[total_length - 1] );
            }

            error_bound = O3D_ERROR_BOUND_C * permanent
                          + RESULT_ERROR_BOUND * std::fabs( det );
            det += ( adz
                           * ( ( bdx * cdy_tail + cdy * bdx_tail )
                               - ( bdy * cdx_tail + cdx * bdy_tail ) )
                       + adz_tail * ( bdx * cdy - bdy * cdx ) )
                   + ( bdz
                           * ( ( cdx * ady_tail + ady * cdx_tail )
                               - ( cdy * adx_tail + adx * cdy_tail ) )
                       + bdz_tail * ( cdx * ady - cdy * adx ) )
                   + ( cdz
                           * ( ( adx * bdy_tail + bdy * adx_tail )
                               - ( ady * bdx_tail + bdx * ady_tail ) )
                       + cdz_tail * ( adx * bdy - ady * bdx ) );
            if( det >= error_bound || -det >= error_bound )
            {
                return side_of( det );
            }
            return std::nullopt;
        }
    } // namespace detail
} // namespace orvane
