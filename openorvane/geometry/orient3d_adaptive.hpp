#pragma once

#include <array>
#include <optional>

#include <openorvane/geometry/predicates.hpp>

namespace orvane
{
    namespace detail
    {
        /// The side of zero the value lies on.
        inline SIDE side_of( double value )
        {
            if( value > 0 )
            {
                return SIDE::positive;
            }
            if( value < 0 )
            {
                return SIDE::negative;
            }
            return SIDE::zero;
        }

        /// The adaptive middle stages of the 3-D orientation, for callers that
        /// need only its sign. They run after the plain filter has failed and
        /// before the exact expansion: first the determinant of the rounded
        /// differences, summed exactly, with its own error bound; when those
        /// differences were exact, that sum is the exact determinant. Otherwise
        /// a first-order correction by the differences' rounding errors, with a
        /// tighter bound. Only when both bounds fail does the caller need the
        /// exact expansion. The bounds are the classic ones for round-to-nearest
        /// doubles; they also need every product and sum to stay clear of
        /// overflow and of the loss of precision below the smallest normal
        /// double, which the function makes sure of before it starts.
        ///
        /// Returns the sign of det(pa - pd, pb - pd, pc - pd) when the middle
        /// stages decide it, nothing otherwise. `permanent` is the plain
        /// filter's sum of magnitudes.
        std::optional< SIDE > orient3d_adaptive_sign( const std::array< double, 3 >& pa,
            const std::array< double, 3 >& pb,
            const std::array< double, 3 >& pc,
            const std::array< double, 3 >& pd,
            double permanent );
    } // namespace detail
} // namespace orvane
