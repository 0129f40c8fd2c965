/*
 * Generates reproducible test height fields. SeededRandom is a small deterministic generator, and
 * bumpy_height_field draws from it in a fixed order: the target length, then the bump count, then
 * each bump, then one value per cell to choose its diagonal. Any change to that order of draws
 * changes the surface that a seed gives. The resulting triangulated grid has its adjacencies
 * computed and is returned together with the length.
 */
#include <tests/support/bumpy_surfaces.hpp>

#include <cmath>
#include <vector>

#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

namespace orvane
{
    namespace test
    {
        std::uint64_t SeededRandom::next()
        {
            // Each call moves the state by a fixed increment and mixes a copy of it, so the
            // sequence depends only on the seed.
            state_ += 0x9e3779b97f4a7c15ULL;
            auto z = state_;
            z = ( z ^ ( z >> 30 ) ) * 0xbf58476d1ce4e5b9ULL;
            z = ( z ^ ( z >> 27 ) ) * 0x94d049bb133111ebULL;
            return z ^ ( z >> 31 );
        }

        double SeededRandom::unit()
        {
            // Shifting out 11 bits leaves 53, which a double holds exactly; scaled by 2^-53 the
            // result lies in [0, 1).
            return static_cast< double >( next() >> 11 ) * 0x1.0p-53;
        }

        double SeededRandom::between( double low, double high )
        {
            return low + ( high - low ) * unit();
        }

        int SeededRandom::integer( int low, int high )
        {
            // span counts the values in [low, high]. For example, integer( 3, 8 ) gives span 6,
            // next() % 6 falls in 0 to 5, and the result is 3 to 8.
            const auto span = static_cast< std::uint64_t >( high - low ) + 1;
            return low + static_cast< int >( next() % span );
        }

        BumpySurface bumpy_height_field( std::uint64_t seed, index_t n )
        {
            SeededRandom random{ seed };
            const auto size = static_cast< double >( n );
            const auto length = random.between( 1.5, 4. );
            struct Bump
            {
                double x, y, width, height;
            };
            std::vector< Bump > bumps( static_cast< std::size_t >( random.integer( 3, 8 ) ) );
            for( auto& bump : bumps )
            {
                bump.x = random.between( 0., size );
                bump.y = random.between( 0., size );
                // The upper bound is at least 2, so the range stays above 1.5 on small grids: n =
                // 30 gives [1.5, 7.5] and n = 4 gives [1.5, 2].
                bump.width = random.between( 1.5, std::max( 2., size / 4. ) );
                bump.height = random.between( -1.5 * length, 1.5 * length );
            }
            const auto height = [&bumps]( double x, double y ) {
                double z{ 0. };
                for( const auto& bump : bumps )
                {
                    const auto dx = ( x - bump.x ) / bump.width;
                    const auto dy = ( y - bump.y ) / bump.width;
                    // Each bump adds a Gaussian of its height, which falls to height / e at one
                    // width from its centre.
                    z += bump.height * std::exp( -( dx * dx + dy * dy ) );
                }
                return z;
            };
            BumpySurface result{ TriangulatedSurface< 3 >::create(), length };
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *result.mesh );
            for( index_t j = 0; j <= n; j++ )
            {
                for( index_t i = 0; i <= n; i++ )
                {
                    const auto x = static_cast< double >( i );
                    const auto y = static_cast< double >( j );
                    builder->create_point( Point< 3 >{ { x, y, height( x, y ) } } );
                }
            }
            // Vertices were created row by row, so vertex (i, j) has index j * (n + 1) + i.
            const auto vertex = [n]( index_t i, index_t j ) { return j * ( n + 1 ) + i; };
            for( index_t j = 0; j < n; j++ )
            {
                for( index_t i = 0; i < n; i++ )
                {
                    const auto a = vertex( i, j );
                    const auto b = vertex( i + 1, j );
                    const auto c = vertex( i + 1, j + 1 );
                    const auto d = vertex( i, j + 1 );
                    // The lowest bit of a fresh draw picks the diagonal a-c or b-d. Both choices
                    // list their corners counterclockwise seen from above, so the normals point
                    // up.
                    if( random.next() & 1U )
                    {
                        builder->create_triangle( { a, b, c } );
                        builder->create_triangle( { a, c, d } );
                    }
                    else
                    {
                        builder->create_triangle( { a, b, d } );
                        builder->create_triangle( { b, c, d } );
                    }
                }
            }
            builder->compute_polygon_adjacencies();
            return result;
        }
    } // namespace test
} // namespace orvane
