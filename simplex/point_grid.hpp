#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/point.hpp>

namespace orvane
{
    namespace internal
    {
        /// Points added one by one, answering whether a point lies within
        /// GLOBAL_EPSILON of one of them. The points go into cells a few
        /// tolerances wide, so a query looks at a handful of cells whatever
        /// the number of points.
        class PointGrid
        {
        public:
            void add( const Point< 3 >& point );

            /// Whether `point` lies within GLOBAL_EPSILON of an added point.
            [[nodiscard]] bool has_point_near( const Point< 3 >& point ) const;

        private:
            using Cell = std::array< std::int64_t, 3 >;

            [[nodiscard]] static Cell cell( const Point< 3 >& point, double shift );

            absl::flat_hash_map< Cell, std::vector< Point< 3 > > > cells_;
        };
    } // namespace internal
} // namespace orvane
