#pragma once

#include <array>
#include <cstddef>

#include <absl/hash/hash.h>

#include <openorvane/geometry/point.hpp>

namespace orvane
{
    namespace internal
    {
        /// A tetrahedron known by the coordinates of its four vertices, in
        /// vertex order, as the repair passes memoise their measures: indices
        /// change with every edit, coordinates do not. The hash is computed
        /// once, on construction: a key is looked up in several tables.
        struct TetrahedronPointsKey
        {
            explicit TetrahedronPointsKey( const std::array< Point< 3 >, 4 >& vertices )
                : points( vertices ), hash( hash_of( vertices ) )
            {
            }

            bool operator==( const TetrahedronPointsKey& other ) const
            {
                return hash == other.hash && points == other.points;
            }

            /// Mixes every coordinate in vertex order (a plain exclusive or
            /// would cancel the coordinates two vertices share); equal
            /// coordinates, zeros of either sign included, hash alike.
            static std::size_t hash_of( const std::array< Point< 3 >, 4 >& p )
            {
                return absl::HashOf( p[0].value( 0 ), p[0].value( 1 ), p[0].value( 2 ),
                    p[1].value( 0 ), p[1].value( 1 ), p[1].value( 2 ), p[2].value( 0 ),
                    p[2].value( 1 ), p[2].value( 2 ), p[3].value( 0 ), p[3].value( 1 ),
                    p[3].value( 2 ) );
            }

            std::array< Point< 3 >, 4 > points;
            std::size_t hash;
        };

        struct TetrahedronPointsKeyHash
        {
            std::size_t operator()( const TetrahedronPointsKey& key ) const
            {
                return key.hash;
            }
        };
    } // namespace internal
} // namespace orvane
