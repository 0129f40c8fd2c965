/*
 * Builds test scenes that imitate a background tetrahedral solid after surface insertion: a grid
 * solid whose vertices, edges and facets hold lists of the input elements they came from.
 * ProvenanceSolid creates or reuses five list attributes when constructed. Its add functions
 * append records without duplicates and copy edge and facet records onto the element's vertices.
 * The mark functions find solid elements by exact geometry (facets by a plane coordinate and a
 * barycentre callback, vertices by point equality, edges by collinearity) and give them records.
 * CrossingQuads assembles the grid, two quad surfaces and their records in its constructor.
 */
#include <tests/explicit/provenance_scenes.hpp>

#include <algorithm>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/grid_conversion.hpp>
#include <openorvane/mesh/light_regular_grid.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

namespace orvane
{
    namespace test
    {
        namespace
        {
            // modify_value hands the stored list to the lambda to change in place; the linear find
            // keeps each record at most once, so marking the same element twice leaves one entry.
            template < typename Record >
            void add_unique( VariableAttribute< CompactList< Record > >& attribute,
                index_t element,
                const Record& record )
            {
                attribute.modify_value( element, [&record]( CompactList< Record >& list ) {
                    if( std::find( list.begin(), list.end(), record ) == list.end() )
                    {
                        list.push_back( record );
                    }
                } );
            }
        } // namespace

        ProvenanceSolid::ProvenanceSolid(
            std::unique_ptr< TetrahedralSolid< 3 > > mesh )
            : solid( std::move( mesh ) )
        {
            // Edges and facets must be enabled before their attribute managers are read below.
            solid->enable_edges();
            solid->enable_facets();
            auto& vertices = solid->vertex_attribute_manager();
            // find_or_create_attribute reuses an attribute already stored under this name; new
            // lists start empty.
            vertex_init_vertex = vertices.find_or_create_attribute< VariableAttribute,
                CompactList< MeshVertex > >( "init_vertex_id", {} );
            vertex_init_edge = vertices.find_or_create_attribute< VariableAttribute,
                CompactList< MeshEdge > >( "init_edge_id", {} );
            vertex_init_facet = vertices.find_or_create_attribute< VariableAttribute,
                CompactList< MeshPolygon > >( "init_facet_id", {} );
            // This attribute shares the name init_edge_id with the vertex attribute above, but it
            // lives in the edge manager, so the two do not collide.
            edge_init_edge = solid->edges()
                                 .edge_attribute_manager()
                                 .find_or_create_attribute< VariableAttribute,
                                     CompactList< MeshEdge > >( "init_edge_id", {} );
            facet_init_facet = solid->facets()
                                   .facet_attribute_manager()
                                   .find_or_create_attribute< VariableAttribute,
                                       CompactList< MeshPolygon > >(
                                       "init_facet_id", {} );
        }

        void ProvenanceSolid::add_vertex_record(
            index_t vertex, const MeshVertex& record )
        {
            add_unique( *vertex_init_vertex, vertex, record );
        }

        // Both end vertices receive the same record, so a vertex lists every input edge that any
        // of its solid edges lies on.
        void ProvenanceSolid::add_edge_record( index_t edge, const MeshEdge& record )
        {
            add_unique( *edge_init_edge, edge, record );
            for( const auto vertex : solid->edges().edge_vertices( edge ) )
            {
                add_unique( *vertex_init_edge, vertex, record );
            }
        }

        void ProvenanceSolid::add_facet_record(
            index_t facet, const MeshPolygon& record )
        {
            add_unique( *facet_init_facet, facet, record );
            for( const auto vertex : solid->facets().facet_vertices( facet ) )
            {
                add_unique( *vertex_init_facet, vertex, record );
            }
        }

        // Scans linearly with exact coordinate equality and returns the first match; a point not
        // exactly on a vertex throws with the point's text.
        index_t ProvenanceSolid::vertex_at( const Point< 3 >& point ) const
        {
            for( index_t v = 0; v < solid->nb_vertices(); ++v )
            {
                if( solid->point( v ) == point )
                {
                    return v;
                }
            }
            throw OpenOrvaneException{ "No solid vertex at ", point.string() };
        }

        void ProvenanceSolid::mark_planar_facets( const uuid& surface,
            local_index_t axis,
            double value,
            const std::function< index_t( const Point< 3 >& ) >& polygon )
        {
            const auto& facets = solid->facets();
            for( index_t f = 0; f < facets.nb_facets(); ++f )
            {
                const auto& vertices = facets.facet_vertices( f );
                // A third of each vertex is accumulated, which gives the centroid of a
                // three-vertex facet.
                Point< 3 > barycenter;
                bool in_plane{ true };
                for( const auto vertex : vertices )
                {
                    const auto& point = solid->point( vertex );
                    // Comparison is exact, so only facets lying precisely in the plane pass.
                    in_plane = in_plane && point.value( axis ) == value;
                    barycenter += point / 3.;
                }
                if( !in_plane )
                {
                    continue;
                }
                // The barycentre lies inside the facet, so the callback classifies the whole facet
                // by one interior point; NO_ID leaves the facet unmarked.
                const auto index = polygon( barycenter );
                if( index != NO_ID )
                {
                    add_facet_record( f, { surface, index } );
                }
            }
        }

        // Every input vertex must coincide exactly with a solid vertex; otherwise vertex_at throws
        // and marking stops part way, with the earlier vertices already marked.
        void ProvenanceSolid::mark_input_vertices( const SurfaceMesh< 3 >& surface )
        {
            for( index_t v = 0; v < surface.nb_vertices(); ++v )
            {
                add_vertex_record(
                    vertex_at( surface.point( v ) ), { surface.id(), v } );
            }
        }

        void ProvenanceSolid::mark_input_edges( const SurfaceMesh< 3 >& surface )
        {
            surface.enable_edges();
            const auto& input_edges = surface.edges();
            const auto& edges = solid->edges();
            // Exact tests: the scenes use coordinates that are sums of powers
            // of two.
            const auto on_segment = []( const Point< 3 >& point, const Point< 3 >& a,
                                        const Point< 3 >& b ) {
                // A zero cross product puts the point on the line through a and b; the dot product
                // then places it between them. For a = (0,0,0) and b = (4,0,0), point (1,0,0)
                // gives 4, within [0, 16], while point (5,0,0) gives 20 and is rejected.
                const Vector< 3 > ab{ a, b };
                const Vector< 3 > ap{ a, point };
                const auto cross = ab.cross( ap );
                if( cross.value( 0 ) != 0. || cross.value( 1 ) != 0.
                    || cross.value( 2 ) != 0. )
                {
                    return false;
                }
                const auto along = ab.dot( ap );
                return along >= 0. && along <= ab.dot( ab );
            };
            for( index_t e = 0; e < input_edges.nb_edges(); ++e )
            {
                const auto& ends = input_edges.edge_vertices( e );
                const auto& a = surface.point( ends[0] );
                const auto& b = surface.point( ends[1] );
                // Every solid edge is tested against every input edge, so the cost is their
                // product.
                for( index_t s = 0; s < edges.nb_edges(); ++s )
                {
                    const auto& vertices = edges.edge_vertices( s );
                    // A segment is convex, so an edge with both ends on it lies on it entirely; an
                    // edge touching it at one end only is left out.
                    if( on_segment( solid->point( vertices[0] ), a, b )
                        && on_segment( solid->point( vertices[1] ), a, b ) )
                    {
                        add_edge_record( s, { surface.id(), e } );
                    }
                }
            }
        }

        void ProvenanceSolid::mark_input( const SurfaceMesh< 3 >& surface )
        {
            mark_input_vertices( surface );
            mark_input_edges( surface );
        }

        std::unique_ptr< TetrahedralSolid< 3 > > grid_solid( const Point< 3 >& origin,
            const std::array< index_t, 3 >& cells,
            double length )
        {
            const LightRegularGrid< 3 > grid{ origin, cells,
                { length, length, length } };
            return convert_grid_into_tetrahedral_solid( grid );
        }

        std::unique_ptr< TriangulatedSurface< 3 > > surface_of(
            const std::vector< Point< 3 > >& points,
            const std::vector< std::array< index_t, 3 > >& triangles )
        {
            auto surface = TriangulatedSurface< 3 >::create();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
            // Points are created first, so the triangle indices refer to them in the listed order;
            // adjacencies are computed once all triangles exist.
            for( const auto& point : points )
            {
                builder->create_point( point );
            }
            for( const auto& triangle : triangles )
            {
                builder->create_triangle( triangle );
            }
            builder->compute_polygon_adjacencies();
            return surface;
        }

        // With length 0.5 and crossing set, the origin is (0, 0, -2) and the grid has 8 × 8 × 8
        // cells reaching z = 2. Without crossing, the origin is (0, 0, -0.5) and 2 layers of cells
        // span z in [-0.5, 0.5]. static_cast truncates 4 / length.
        CrossingQuads::CrossingQuads( double length, bool crossing )
            : background( grid_solid(
                Point< 3 >{ { 0., 0., crossing ? -2. : -length } },
                { static_cast< index_t >( 4. / length ),
                    static_cast< index_t >( 4. / length ),
                    crossing ? static_cast< index_t >( 4. / length ) : 2 },
                length ) )
        {
            surfaces.push_back( surface_of( { Point< 3 >{ { 0., 0., 0. } },
                                                Point< 3 >{ { 4., 0., 0. } },
                                                Point< 3 >{ { 4., 4., 0. } },
                                                Point< 3 >{ { 0., 4., 0. } } },
                { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            surfaces.push_back( surface_of( { Point< 3 >{ { 2., 0., -2. } },
                                                Point< 3 >{ { 2., 4., -2. } },
                                                Point< 3 >{ { 2., 4., 2. } },
                                                Point< 3 >{ { 2., 0., 2. } } },
                { { 0, 1, 2 }, { 0, 2, 3 } } ) );
            // Horizontal facets at z = 0 go to polygon 0, the triangle below the diagonal x = y,
            // when their barycentre has x > y: a barycentre at (3, 1) gives 0 and one at (1, 3)
            // gives 1.
            background.mark_planar_facets(
                surfaces[0]->id(), 2, 0., []( const Point< 3 >& center ) {
                    return center.value( 0 ) > center.value( 1 ) ? index_t{ 0 }
                                                                  : index_t{ 1 };
                } );
            // Without crossing the grid stops one cell from z = 0, so the vertical quad gets no
            // facet, vertex or edge records.
            if( crossing )
            {
                mark_vertical_quad();
            }
            background.mark_input( *surfaces[0] );
            if( crossing )
            {
                background.mark_input( *surfaces[1] );
            }
        }

        void CrossingQuads::mark_vertical_quad()
        {
            // In the plane x = 2, triangle 0 of the vertical quad has (y, z) corners (0, -2), (4,
            // -2) and (4, 2), which is the side y > z + 2. A barycentre at y = 3, z = -1 gives 3 >
            // 1, so polygon 0.
            background.mark_planar_facets(
                surfaces[1]->id(), 0, 2., []( const Point< 3 >& center ) {
                    const auto y = center.value( 1 );
                    const auto z = center.value( 2 );
                    if( z < -2. || z > 2. )
                    {
                        return NO_ID;
                    }
                    return y > z + 2. ? index_t{ 0 } : index_t{ 1 };
                } );
        }
    } // namespace test
} // namespace orvane
