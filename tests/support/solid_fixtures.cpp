/*
 * Builds the small tetrahedral solids the tests start from. Every fixture follows one path: the
 * mesh library is initialised, an empty solid and a builder on it are created, all points are
 * added, then the tetrahedra that name them by index, and last the facet adjacencies are computed
 * from the finished set of cells. The cube, fan and grid fixtures differ only in the points and
 * vertex quadruples they feed into that path. The jittered grid builds a finished grid and then
 * only moves its points, so its tetrahedra and adjacencies stay as computed.
 */
#include <tests/support/solid_fixtures.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>

#include <openorvane/mesh/mesh_library.hpp>

namespace orvane
{
    namespace test
    {
        void initialize_solid_meshes()
        {
            OpenOrvaneMeshLibrary::initialize();
        }

        std::unique_ptr< TetrahedralSolid< 3 > > create_tetrahedral_solid(
            const std::vector< Point< 3 > >& points,
            const std::vector< std::array< index_t, 4 > >& tetrahedra,
            bool compute_adjacencies )
        {
            // Initialisation comes first because creating the solid goes through the mesh
            // factories, which are only filled once the library is initialised.
            initialize_solid_meshes();
            auto solid = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            for( const auto& point : points )
            {
                builder->create_point( point );
            }
            // Tetrahedra are created after every point so that each index they name already
            // exists; the four indices keep their given local order, which sets the orientation.
            for( const auto& tetrahedron : tetrahedra )
            {
                builder->create_tetrahedron( tetrahedron );
            }
            // Adjacencies are matched over the complete set of tetrahedra, so they are computed
            // once after the last one is added and never in between.
            if( compute_adjacencies )
            {
                builder->compute_polyhedron_adjacencies();
            }
            return solid;
        }

        std::unique_ptr< TetrahedralSolid< 3 > > single_tetrahedron()
        {
            return create_tetrahedral_solid(
                { Point< 3 >{ { 0, 0, 0 } }, Point< 3 >{ { 1, 0, 0 } },
                    Point< 3 >{ { 0, 1, 0 } }, Point< 3 >{ { 0, 0, 1 } } },
                { { 0, 1, 2, 3 } } );
        }

        namespace
        {
            std::vector< Point< 3 > > cube_corners()
            {
                std::vector< Point< 3 > > corners;
                // The three low bits of i give x, y and z; for example i = 5 (binary 101) gives
                // the corner (1, 0, 1) and i = 6 gives (0, 1, 1).
                for( index_t i = 0; i < 8; i++ )
                {
                    corners.emplace_back( std::array< double, 3 >{
                        static_cast< double >( i & 1 ),
                        static_cast< double >( ( i >> 1 ) & 1 ),
                        static_cast< double >( ( i >> 2 ) & 1 ) } );
                }
                return corners;
            }

            // The 6 tetrahedra of a cell around its diagonal 0-7, one per
            // path 0 -> a -> a + b -> 7 along the axes, ordered positive.
            constexpr std::array< std::array< index_t, 4 >, 6 > CUBE_SIX{ {
                { 0, 1, 3, 7 },
                { 0, 5, 1, 7 },
                { 0, 3, 2, 7 },
                { 0, 2, 6, 7 },
                { 0, 6, 4, 7 },
                { 0, 4, 5, 7 },
            } };
        } // namespace

        std::unique_ptr< TetrahedralSolid< 3 > > cube_of_five_tetrahedra()
        {
            return create_tetrahedral_solid( cube_corners(),
                { { 0, 1, 2, 4 }, { 3, 2, 1, 7 }, { 5, 1, 4, 7 },
                    { 6, 4, 2, 7 }, { 1, 2, 4, 7 } } );
        }

        std::unique_ptr< TetrahedralSolid< 3 > > cube_of_six_tetrahedra()
        {
            return create_tetrahedral_solid( cube_corners(),
                { CUBE_SIX.begin(), CUBE_SIX.end() } );
        }

        std::unique_ptr< TetrahedralSolid< 3 > > tetrahedra_fan_around_edge(
            index_t nb_tetrahedra, bool closed )
        {
            std::vector< Point< 3 > > points{ Point< 3 >{ { 0, 0, 0 } },
                Point< 3 >{ { 0, 0, 1 } } };
            // A closed fan's last tetrahedron reuses ring vertex 2 as its fourth vertex, so it
            // needs no extra ring vertex; an open fan needs one more to close its last
            // tetrahedron.
            const auto nb_ring = closed ? nb_tetrahedra : nb_tetrahedra + 1;
            const double turn = closed ? 2 * std::numbers::pi : std::numbers::pi;
            // For 4 tetrahedra the step is pi / 2 when closed (ring at 0, 90, 180 and 270 degrees)
            // and pi / 4 when open (five ring vertices from 0 to 180 degrees).
            const double step = turn / nb_tetrahedra;
            for( index_t i = 0; i < nb_ring; i++ )
            {
                points.emplace_back( std::array< double, 3 >{
                    std::cos( i * step ), std::sin( i * step ), 0.5 } );
            }
            if( !closed && nb_tetrahedra > 1 )
            {
                // The open fan's last ring vertex exactly half a turn from
                // the first (sin(pi) is not 0 in floating point), so that its
                // two border facets through the edge are coplanar. A single
                // tetrahedron keeps the rounding, without which it is flat.
                points.back() = Point< 3 >{ { -1, 0, 0.5 } };
            }
            std::vector< std::array< index_t, 4 > > tetrahedra;
            for( index_t i = 0; i < nb_tetrahedra; i++ )
            {
                // The modulo only wraps in a closed fan: with 4 closed tetrahedra the last one is
                // (0, 1, 5, 2). In an open fan i + 1 is at most nb_tetrahedra, below nb_ring, so
                // the last of 4 is (0, 1, 5, 6).
                tetrahedra.push_back(
                    { 0, 1, 2 + i, 2 + ( i + 1 ) % nb_ring } );
            }
            return create_tetrahedral_solid( points, tetrahedra );
        }

        std::unique_ptr< TetrahedralSolid< 3 > > grid_tetrahedral_solid(
            index_t nx, index_t ny, index_t nz )
        {
            initialize_solid_meshes();
            auto solid = TetrahedralSolid< 3 >::create();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            // Maps grid coordinates to the vertex index; with nx = 2 and ny = 3, vertex (1, 2, 1)
            // is 1 + 3 * (2 + 4 * 1) = 19. This only matches because the loops below create the
            // points with i varying fastest and k slowest.
            const auto vertex = [nx, ny]( index_t i, index_t j, index_t k ) {
                return i + ( nx + 1 ) * ( j + ( ny + 1 ) * k );
            };
            for( index_t k = 0; k <= nz; k++ )
            {
                for( index_t j = 0; j <= ny; j++ )
                {
                    for( index_t i = 0; i <= nx; i++ )
                    {
                        builder->create_point( Point< 3 >{
                            { static_cast< double >( i ),
                                static_cast< double >( j ),
                                static_cast< double >( k ) } } );
                    }
                }
            }
            for( index_t k = 0; k < nz; k++ )
            {
                for( index_t j = 0; j < ny; j++ )
                {
                    for( index_t i = 0; i < nx; i++ )
                    {
                        std::array< index_t, 8 > corners;
                        for( index_t c = 0; c < 8; c++ )
                        {
                            // Corner c of the cell uses the same bit numbering as cube_corners, so
                            // the local indices of CUBE_SIX address this cell's grid vertices.
                            // Every cell is split the same way, so on a face shared by two cells
                            // both cut along the same diagonal and the facets match.
                            corners[c] = vertex( i + ( c & 1 ),
                                j + ( ( c >> 1 ) & 1 ), k + ( ( c >> 2 ) & 1 ) );
                        }
                        for( const auto& tetrahedron : CUBE_SIX )
                        {
                            builder->create_tetrahedron(
                                { corners[tetrahedron[0]],
                                    corners[tetrahedron[1]],
                                    corners[tetrahedron[2]],
                                    corners[tetrahedron[3]] } );
                        }
                    }
                }
            }
            builder->compute_polyhedron_adjacencies();
            return solid;
        }

        std::unique_ptr< TetrahedralSolid< 3 > > jittered_grid_tetrahedral_solid(
            index_t nx,
            index_t ny,
            index_t nz,
            double amplitude,
            bool move_border )
        {
            // The grid already carries its adjacencies; moving points leaves the tetrahedra
            // untouched, so they need no recomputation.
            auto solid = grid_tetrahedral_solid( nx, ny, nz );
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            const std::array< double, 3 > extent{ static_cast< double >( nx ),
                static_cast< double >( ny ), static_cast< double >( nz ) };
            // A fixed seed gives the same offsets on every run; the unsigned 32-bit arithmetic
            // wraps, making this a linear congruential sequence modulo 2^32.
            std::uint32_t state{ 12345 };
            const auto offset = [&state, amplitude]() {
                state = state * 1664525u + 1013904223u;
                // The top 24 bits of the state, divided by 2^24, give a value in [0, 1); shifted
                // and scaled, the offset lies in [-amplitude, amplitude).
                return ( static_cast< double >( state >> 8 ) / 16777216.0 - 0.5 )
                       * 2 * amplitude;
            };
            for( index_t v = 0; v < solid->nb_vertices(); v++ )
            {
                auto moved = solid->point( v );
                bool inner{ true };
                for( const local_index_t axis : { 0, 1, 2 } )
                {
                    const auto value = moved.value( axis );
                    // Grid coordinates are integers, so a vertex is inner only when no coordinate
                    // lies on 0 or on the extent; with nx = 2, only x = 1 passes on that axis.
                    inner = inner && value > 0.5 && value < extent[axis] - 0.5;
                }
                if( !inner && !move_border )
                {
                    continue;
                }
                for( const local_index_t axis : { 0, 1, 2 } )
                {
                    // Offsets are drawn only for moved vertices, so the offsets each inner vertex
                    // receives depend on move_border.
                    moved.set_value( axis, moved.value( axis ) + offset() );
                }
                builder->set_point( v, moved );
            }
            return solid;
        }
    } // namespace test
} // namespace orvane
