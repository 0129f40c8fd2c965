/*
 * Builds small BRep models for tests. Each corner, line and surface gets its own mesh, and each
 * mesh vertex is linked to a model-wide unique vertex, so components that touch share unique
 * indices. The anonymous helpers do the mesh work through one BRepBuilder. The public add_linked_*
 * functions wrap those helpers for a model the caller made, while the fixture functions build
 * whole models in a set order: first every unique vertex, then the components, then the boundary
 * relationships between corners, lines, surfaces and the block. Each fixture calls
 * OpenOrvaneModelLibrary::initialize before it makes any mesh.
 */
#include <tests/support/brep_fixtures.hpp>

#include <vector>

#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_library.hpp>

namespace orvane
{
    namespace test
    {
        namespace
        {
            // Shorthand for a 3D point, which keeps the fixture coordinates below readable.
            Point< 3 > point( double x, double y, double z )
            {
                return Point< 3 >{ { x, y, z } };
            }

            /// Adds a corner of one vertex at the point, linked to the unique
            /// vertex.
            uuid add_corner( BRepBuilder& builder, const Point< 3 >& at, index_t unique )
            {
                // The corner mesh gets one point, and the index that create_point returns is the
                // component vertex used in the link.
                const auto id = builder.add_corner();
                const auto vertex = builder.corner_mesh_builder( id )->create_point( at );
                builder.set_unique_vertex(
                    { { Corner< 3 >::component_type_static(), id }, vertex }, unique );
                return id;
            }

            /// Adds a line through the points (one edge between consecutive
            /// ones), vertex i linked to uniques[i].
            uuid add_line( BRepBuilder& builder,
                const std::vector< Point< 3 > >& points,
                const std::vector< index_t >& uniques )
            {
                const auto id = builder.add_line();
                auto mesh = builder.line_mesh_builder( id );
                // Vertex v of the line mesh is the v-th point, so uniques must hold at least as
                // many entries as points.
                for( index_t v = 0; v < points.size(); v++ )
                {
                    mesh->create_point( points[v] );
                    builder.set_unique_vertex(
                        { { Line< 3 >::component_type_static(), id }, v }, uniques[v] );
                }
                // Edges join v and v + 1 only, and a closing edge is left to the caller. With
                // three points this makes edges (0, 1) and (1, 2).
                for( index_t v = 0; v + 1 < points.size(); v++ )
                {
                    mesh->create_edge( v, v + 1 );
                }
                return id;
            }

            /// Adds a triangulated surface with adjacencies computed, vertex i
            /// linked to uniques[i].
            uuid add_surface( BRepBuilder& builder,
                const std::vector< Point< 3 > >& points,
                const std::vector< std::array< index_t, 3 > >& triangles,
                const std::vector< index_t >& uniques )
            {
                const auto id = builder.add_surface();
                // The surface mesh is cast to a triangulated one so a triangle builder can fill
                // it; the reference cast throws std::bad_cast if the mesh is of another kind.
                auto& mesh = dynamic_cast< TriangulatedSurface< 3 >& >(
                    builder.modifiable_surface( id ).get_modifiable_mesh() );
                auto mesh_builder = TriangulatedSurfaceBuilder< 3 >::create( mesh );
                for( index_t v = 0; v < points.size(); v++ )
                {
                    mesh_builder->create_point( points[v] );
                    builder.set_unique_vertex(
                        { { Surface< 3 >::component_type_static(), id }, v }, uniques[v] );
                }
                for( const auto& triangle : triangles )
                {
                    // Triangle indices refer to the local point order above, not to unique
                    // vertices.
                    mesh_builder->create_triangle( triangle );
                }
                // Adjacencies are computed only once all triangles exist, so each shared edge is
                // seen from both sides.
                mesh_builder->compute_polygon_adjacencies();
                return id;
            }
        } // namespace

        // Each public helper makes its own BRepBuilder on the given model and uses the unique
        // index as given. The fixtures below create all unique vertices with
        // create_unique_vertices before linking any of them.
        uuid add_linked_corner( BRep& model, const Point< 3 >& at, index_t unique )
        {
            BRepBuilder builder{ model };
            return add_corner( builder, at, unique );
        }

        uuid add_linked_line( BRep& model,
            const std::vector< Point< 3 > >& points,
            const std::vector< index_t >& uniques,
            bool closed )
        {
            BRepBuilder builder{ model };
            const auto id = add_line( builder, points, uniques );
            // Closing adds the edge from the last vertex back to vertex 0. With four points the
            // edges are (0, 1), (1, 2), (2, 3) and (3, 0).
            if( closed )
            {
                builder.line_mesh_builder( id )->create_edge(
                    static_cast< index_t >( points.size() ) - 1, 0 );
            }
            return id;
        }

        uuid add_linked_surface( BRep& model,
            const std::vector< Point< 3 > >& points,
            const std::vector< std::array< index_t, 3 > >& triangles,
            const std::vector< index_t >& uniques )
        {
            // A test may build its whole model from this helper: the mesh
            // types must be registered before the surface is made.
            OpenOrvaneModelLibrary::initialize();
            BRepBuilder builder{ model };
            return add_surface( builder, points, triangles, uniques );
        }

        // Unique vertices are laid out as follows: 0 at (0, 0, 0), 1 at (1, 0, 0), 2 at the line's
        // midpoint (0.5, 0, 0), 3 at the apex of surface0 and 4 at the apex of surface1.
        TwoSurfacesModel two_surfaces_sharing_a_line()
        {
            OpenOrvaneModelLibrary::initialize();
            TwoSurfacesModel result;
            BRepBuilder builder{ result.model };
            builder.create_unique_vertices( 5 );
            result.corner0 = add_corner( builder, point( 0, 0, 0 ), 0 );
            result.corner1 = add_corner( builder, point( 1, 0, 0 ), 1 );
            // The line runs from unique 0 through 2 to 1, and its middle vertex is shared with
            // both surfaces.
            result.line = add_line( builder,
                { point( 0, 0, 0 ), point( 0.5, 0, 0 ), point( 1, 0, 0 ) }, { 0, 2, 1 } );
            // surface0 lies in the plane z = 0 with its triangles facing +z, and it shares uniques
            // 0, 2 and 1 with the line.
            result.surface0 = add_surface( builder,
                { point( 0, 0, 0 ), point( 0.5, 0, 0 ), point( 1, 0, 0 ),
                    point( 0.5, 1, 0 ) },
                { { 0, 1, 3 }, { 1, 2, 3 } }, { 0, 2, 1, 3 } );
            // surface1 lists the line's points in reverse, so they link to uniques 1, 2 and 0. Its
            // triangles therefore run along the line the other way, lie in the plane y = 0 and
            // have their apex (0.5, 0, 1) on unique 4.
            result.surface1 = add_surface( builder,
                { point( 1, 0, 0 ), point( 0.5, 0, 0 ), point( 0, 0, 0 ),
                    point( 0.5, 0, 1 ) },
                { { 0, 1, 3 }, { 1, 2, 3 } }, { 1, 2, 0, 4 } );
            // Relationships are added after every component exists because they take the
            // components themselves: each corner bounds the line, and the line bounds both
            // surfaces.
            const auto& model = result.model;
            const auto& line = model.line( result.line );
            builder.add_corner_line_boundary_relationship(
                model.corner( result.corner0 ), line );
            builder.add_corner_line_boundary_relationship(
                model.corner( result.corner1 ), line );
            builder.add_line_surface_boundary_relationship(
                line, model.surface( result.surface0 ) );
            builder.add_line_surface_boundary_relationship(
                line, model.surface( result.surface1 ) );
            return result;
        }

        // Same layout as above, with an (n + 1) x (n + 1) grid for each surface. The step 1 / n
        // needs n of at least 1.
        TwoSurfacesModel two_grid_surfaces_sharing_a_line( index_t n )
        {
            OpenOrvaneModelLibrary::initialize();
            TwoSurfacesModel result;
            BRepBuilder builder{ result.model };
            const auto nb_points = ( n + 1 ) * ( n + 1 );
            // The bottom rows of both surfaces are the line, so they share n + 1 uniques. With n =
            // 2 this gives 2 * 9 - 3 = 15 unique vertices.
            builder.create_unique_vertices( 2 * nb_points - ( n + 1 ) );
            const auto step = 1. / static_cast< double >( n );
            result.corner0 = add_corner( builder, point( 0, 0, 0 ), 0 );
            // The line's last vertex has unique n and sits at (1, 0, 0).
            result.corner1 = add_corner( builder, point( 1, 0, 0 ), n );
            std::vector< Point< 3 > > row;
            std::vector< index_t > row_uniques;
            for( index_t i = 0; i <= n; i++ )
            {
                row.push_back( point( i * step, 0, 0 ) );
                // Row vertex i gets unique i, the same index that the bottom row of each surface
                // uses below.
                row_uniques.push_back( i );
            }
            result.line = add_line( builder, row, row_uniques );
            std::vector< std::array< index_t, 3 > > triangles;
            for( index_t j = 0; j < n; j++ )
            {
                for( index_t i = 0; i < n; i++ )
                {
                    // v is the lower-left vertex of cell (i, j) in row-major order: v + 1 is to
                    // its right, v + n + 1 above it and v + n + 2 across the diagonal. With n = 2,
                    // cell (0, 0) gives triangles (0, 1, 4) and (0, 4, 3).
                    const auto v = j * ( n + 1 ) + i;
                    triangles.push_back( { v, v + 1, v + n + 2 } );
                    triangles.push_back( { v, v + n + 2, v + n + 1 } );
                }
            }
            // Both surfaces use the same triangle list. Surface 0 spans the plane z = 0 and
            // surface 1 the plane y = 0, and both grow from the shared row at y = z = 0.
            for( index_t s = 0; s < 2; s++ )
            {
                std::vector< Point< 3 > > points;
                std::vector< index_t > uniques;
                for( index_t j = 0; j <= n; j++ )
                {
                    for( index_t i = 0; i <= n; i++ )
                    {
                        points.push_back( s == 0 ? point( i * step, j * step, 0 )
                                                 : point( i * step, 0, j * step ) );
                        const auto v = j * ( n + 1 ) + i;
                        // Row 0 keeps the line's uniques, and surface 1 shifts its other uniques
                        // past those of surface 0. With n = 2, surface 0 uses 0 to 8, while
                        // surface 1's vertex 3 gets 3 + 9 - 3 = 9 and its last vertex gets 14.
                        uniques.push_back( j == 0 ? v : v + s * ( nb_points - ( n + 1 ) ) );
                    }
                }
                const auto id = add_surface( builder, points, triangles, uniques );
                ( s == 0 ? result.surface0 : result.surface1 ) = id;
            }
            const auto& model = result.model;
            const auto& line = model.line( result.line );
            builder.add_corner_line_boundary_relationship( model.corner( result.corner0 ), line );
            builder.add_corner_line_boundary_relationship( model.corner( result.corner1 ), line );
            builder.add_line_surface_boundary_relationship( line, model.surface( result.surface0 ) );
            builder.add_line_surface_boundary_relationship( line, model.surface( result.surface1 ) );
            return result;
        }

        TetrahedronModel tetrahedron_model()
        {
            OpenOrvaneModelLibrary::initialize();
            TetrahedronModel result;
            BRepBuilder builder{ result.model };
            const std::array< Point< 3 >, 4 > points{ point( 0, 0, 0 ), point( 1, 0, 0 ),
                point( 0, 1, 0 ), point( 0, 0, 1 ) };
            // There is one unique vertex per tetrahedron corner, and corners, lines, block and
            // surfaces all link their vertices to uniques 0 to 3 by point index.
            builder.create_unique_vertices( 4 );
            for( index_t c = 0; c < 4; c++ )
            {
                result.corners[c] = add_corner( builder, points[c], c );
            }
            for( index_t l = 0; l < 6; l++ )
            {
                const auto& ends = TetrahedronModel::LINE_ENDS[l];
                // Each line has two vertices linked to the uniques of its end corners, and both of
                // those corners are set to bound it.
                result.lines[l] = add_line(
                    builder, { points[ends[0]], points[ends[1]] }, { ends[0], ends[1] } );
                for( const auto end : ends )
                {
                    builder.add_corner_line_boundary_relationship(
                        result.model.corner( result.corners[end] ),
                        result.model.line( result.lines[l] ) );
                }
            }
            // The block holds a single tetrahedron on the four points, and its vertex v links to
            // unique v.
            result.block = builder.add_block();
            {
                auto& solid = dynamic_cast< TetrahedralSolid< 3 >& >(
                    builder.modifiable_block( result.block ).get_modifiable_mesh() );
                auto solid_builder = TetrahedralSolidBuilder< 3 >::create( solid );
                for( index_t v = 0; v < 4; v++ )
                {
                    solid_builder->create_point( points[v] );
                    builder.set_unique_vertex(
                        { result.model.block( result.block ).component_id(), v }, v );
                }
                solid_builder->create_tetrahedron( { 0, 1, 2, 3 } );
            }
            for( index_t f = 0; f < 4; f++ )
            {
                // The facet lists its vertices with the normal pointing into
                // the tetrahedron: reversed, the surface faces outward.
                const auto& facet = TETRAHEDRON_FACET_VERTICES[f];
                // Swapping the second and third vertices reverses the triangle's orientation; the
                // three surface vertices link to these uniques in that order.
                const std::vector< index_t > uniques{ facet[0], facet[2], facet[1] };
                result.surfaces[f] = add_surface( builder,
                    { points[uniques[0]], points[uniques[1]], points[uniques[2]] },
                    { { 0, 1, 2 } }, uniques );
                const auto& surface = result.model.surface( result.surfaces[f] );
                for( index_t l = 0; l < 6; l++ )
                {
                    const auto& ends = TetrahedronModel::LINE_ENDS[l];
                    // Surface f is bounded by the lines with no end at corner f, and each surface
                    // then bounds the block.
                    if( ends[0] != f && ends[1] != f )
                    {
                        builder.add_line_surface_boundary_relationship(
                            result.model.line( result.lines[l] ), surface );
                    }
                }
                builder.add_surface_block_boundary_relationship(
                    surface, result.model.block( result.block ) );
            }
            return result;
        }
    } // namespace test
} // namespace orvane
