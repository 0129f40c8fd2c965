#pragma once

#include <array>
#include <memory>
#include <vector>

#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

namespace orvane
{
    namespace test
    {
        /// Initialises the core mesh library, which registers the solid
        /// implementations in the mesh factories.
        void initialize_solid_meshes();

        /// A solid of the default implementation holding the points and the
        /// tetrahedra as given (local order kept), with adjacencies computed
        /// when asked.
        std::unique_ptr< TetrahedralSolid< 3 > > create_tetrahedral_solid(
            const std::vector< Point< 3 > >& points,
            const std::vector< std::array< index_t, 4 > >& tetrahedra,
            bool compute_adjacencies = true );

        /// The positive unit tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1).
        std::unique_ptr< TetrahedralSolid< 3 > > single_tetrahedron();

        /// The unit cube cut into 5 positive tetrahedra: four corner
        /// tetrahedra at corners 0, 3, 5, 6 around the central one
        /// (1, 2, 4, 7), in this order. Corner i is at (i & 1, (i >> 1) & 1,
        /// (i >> 2) & 1). Adjacencies computed.
        std::unique_ptr< TetrahedralSolid< 3 > > cube_of_five_tetrahedra();

        /// The unit cube cut into 6 positive tetrahedra around the diagonal
        /// from corner 0 to corner 7 (same corner numbering). Adjacencies
        /// computed.
        std::unique_ptr< TetrahedralSolid< 3 > > cube_of_six_tetrahedra();

        /// Tetrahedra around the edge from vertex 0 = (0,0,0) to vertex 1 =
        /// (0,0,1). Ring vertex 2 + i lies at angle i * step at height 0.5;
        /// tetrahedron i is (0, 1, ring i, ring i + 1), positive. A closed
        /// fan has `nb_tetrahedra` ring vertices going round once; an open fan
        /// has nb_tetrahedra + 1 ring vertices over half a turn (exactly for
        /// two tetrahedra or more: its two border facets through the edge
        /// are then coplanar). Adjacencies computed.
        std::unique_ptr< TetrahedralSolid< 3 > > tetrahedra_fan_around_edge(
            index_t nb_tetrahedra, bool closed );

        /// A conformal block of nx * ny * nz unit cells, each cut into the 6
        /// positive tetrahedra of cube_of_six_tetrahedra; vertex (i, j, k) is
        /// i + (nx + 1) * (j + (ny + 1) * k). Adjacencies computed.
        std::unique_ptr< TetrahedralSolid< 3 > > grid_tetrahedral_solid(
            index_t nx, index_t ny, index_t nz );

        /// grid_tetrahedral_solid with every vertex moved by a fixed
        /// pseudo-random offset of up to `amplitude` along each axis (the
        /// inner vertices only unless `move_border`), so that nothing is
        /// coplanar by accident. Adjacencies computed.
        std::unique_ptr< TetrahedralSolid< 3 > > jittered_grid_tetrahedral_solid(
            index_t nx,
            index_t ny,
            index_t nz,
            double amplitude,
            bool move_border );

        /// A solid holding all the points of `solid` and those of its
        /// tetrahedra that `keep` accepts (local order kept). Adjacencies
        /// computed.
        template < typename Keep >
        std::unique_ptr< TetrahedralSolid< 3 > > solid_with_tetrahedra(
            const TetrahedralSolid< 3 >& solid, const Keep& keep )
        {
            std::vector< Point< 3 > > points;
            for( index_t v = 0; v < solid.nb_vertices(); v++ )
            {
                points.push_back( solid.point( v ) );
            }
            std::vector< std::array< index_t, 4 > > tetrahedra;
            for( index_t t = 0; t < solid.nb_polyhedra(); t++ )
            {
                if( keep( t ) )
                {
                    const auto vertices = solid.polyhedron_vertices( t );
                    tetrahedra.push_back(
                        { vertices[0], vertices[1], vertices[2], vertices[3] } );
                }
            }
            return create_tetrahedral_solid( points, tetrahedra );
        }
    } // namespace test
} // namespace orvane
