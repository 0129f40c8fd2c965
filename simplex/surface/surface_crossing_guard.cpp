/*
 * Answers, before an edit of a BRep's surface meshes, whether moving a vertex, collapsing an edge
 * or flipping an edge would make triangles of any surface newly intersect or coincide. Every
 * surface polygon is listed in a sparse grid of cubic cells keyed by integer coordinates. An edit
 * is previewed as the triangles it creates and the ones it replaces. Each created triangle is
 * tested against the others it creates and against the live triangles listed near it. Entries are
 * only ever added: queries re-read each listed polygon's current triangle and skip inactive ones,
 * and vertex_moved or polygons_added must follow an edit so the grid covers new positions and
 * polygons.
 */
#include <simplex/surface/surface_crossing_guard.hpp>

#include <algorithm>
#include <cmath>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/inspector/contact_predicates.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/surface.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>

namespace
{
    using namespace orvane;

    // Box of the three points the triangle's `points` point to; used both for previews and for
    // live triangles.
    template < typename Triangle >
    BoundingBox< 3 > box_of( const Triangle& triangle )
    {
        BoundingBox< 3 > box;
        for( const auto* point : triangle.points )
        {
            box.add_point( *point );
        }
        return box;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        SurfaceCrossingGuard::SurfaceCrossingGuard(
            const BRep& model, BRepGeometricModifier& modifier )
            : model_( model ), modifier_( modifier )
        {
            // Mean edge length over every surface, each triangle counting its three edges, so an
            // edge shared by two triangles counts twice.
            double length_sum{ 0. };
            index_t nb_edges{ 0 };
            for( const auto& surface : model.surfaces() )
            {
                // Surfaces are numbered in the order model.surfaces() gives them; this index
                // selects the entries of surfaces_, component_ids_ and nb_listed_.
                indices_.emplace( surface.id(), static_cast< index_t >( surfaces_.size() ) );
                surfaces_.push_back( &surface );
                component_ids_.push_back( surface.component_id() );
                const auto& mesh = surface.mesh();
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    for( const local_index_t e : { 0, 1, 2 } )
                    {
                        length_sum += mesh.edge_length( { p, e } );
                        nb_edges++;
                    }
                }
                // Made now, so that the queries only read them.
                static_cast< void >( modifier.surface_modifier( surface ) );
            }
            // Cells about twice the mean edge: a triangle is listed in a few.
            if( nb_edges > 0 && length_sum > 0. )
            {
                // For example, 300 edges of total length 150 give a mean of 0.5 and cells of side
                // 1. With no edge or a zero total, cell_size_ keeps its initial value.
                cell_size_ = 2. * length_sum / static_cast< double >( nb_edges );
            }
            // Starting every count at zero makes the next call list every polygon that exists now.
            nb_listed_.assign( surfaces_.size(), 0 );
            polygons_added();
        }

        index_t SurfaceCrossingGuard::surface_index( const Surface< 3 >& surface ) const
        {
            return indices_.at( surface.id() );
        }

        index_t SurfaceCrossingGuard::vertex_id( index_t surface, index_t vertex ) const
        {
            // Triangles are compared by unique vertex, so that the copies of a
            // shared vertex count as one vertex. A vertex without unique
            // vertex gets an id no unique vertex has.
            const auto unique =
                model_.unique_vertex( { component_ids_[surface], vertex } );
            // Unique vertex ids lie below nb_unique_vertices(), and collapse_makes_crossing uses
            // nb_unique_vertices() itself for the merged vertex, hence the +1. With 10 unique
            // vertices, vertex 3 without a unique vertex gets 14 and the collapse vertex gets 10,
            // so neither matches a real unique vertex.
            return unique == NO_ID ? model_.nb_unique_vertices() + 1 + vertex : unique;
        }

        // Current triangle of the polygon, read from the mesh at each call, so a moved vertex is
        // seen at its new point; the ids come from vertex_id.
        SurfaceCrossingGuard::Preview SurfaceCrossingGuard::live_triangle(
            index_t surface, index_t polygon ) const
        {
            const auto& mesh = surfaces_[surface]->mesh();
            const auto vertices = mesh.polygon_vertices( polygon );
            Preview triangle;
            for( const local_index_t v : { 0, 1, 2 } )
            {
                triangle.vertices[v] = vertex_id( surface, vertices[v] );
                triangle.points[v] = &mesh.point( vertices[v] );
            }
            return triangle;
        }

        // Polygons deactivated by the modifier keep their grid entries; callers skip them with
        // this test.
        bool SurfaceCrossingGuard::is_active( index_t surface, index_t polygon ) const
        {
            return modifier_.surface_modifier( *surfaces_[surface] ).is_polygon_active( polygon );
        }

        template < typename Visit >
        void SurfaceCrossingGuard::for_each_cell(
            const BoundingBox< 3 >& box, const Visit& visit ) const
        {
            // Floor rather than truncation, so negative coordinates land in the right cell: with a
            // cell size of 2, -0.5 gives cell -1 and 4.1 gives cell 2.
            const auto cell = [this]( double value ) {
                return static_cast< std::int64_t >( std::floor( value / cell_size_ ) );
            };
            const auto& min = box.min();
            const auto& max = box.max();
            // Bounds are inclusive: with a cell size of 2 and x from 1.5 to 4.1, cells 0, 1 and 2
            // are visited.
            for( auto x = cell( min.value( 0 ) ); x <= cell( max.value( 0 ) ); x++ )
            {
                for( auto y = cell( min.value( 1 ) ); y <= cell( max.value( 1 ) ); y++ )
                {
                    for( auto z = cell( min.value( 2 ) ); z <= cell( max.value( 2 ) ); z++ )
                    {
                        visit( CellKey{ x, y, z } );
                    }
                }
            }
        }

        // Adds the polygon to every cell its current box covers. Cells it covered before keep
        // their entry, so after a move it may stay listed where it no longer reaches; this only
        // gives listed_near extra candidates.
        void SurfaceCrossingGuard::list( index_t surface, index_t polygon )
        {
            const Entry entry{ surface, polygon };
            for_each_cell( box_of( live_triangle( surface, polygon ) ),
                [this, &entry]( const CellKey& key ) {
                    auto& entries = cells_[key];
                    // A polygon relisted by vertex_moved stays stored once per cell.
                    if( std::find( entries.begin(), entries.end(), entry ) == entries.end() )
                    {
                        entries.push_back( entry );
                    }
                } );
        }

        // Candidates for a box: every entry of the cells it covers, sorted and deduplicated
        // because a polygon spanning several cells is found in each. These may include inactive or
        // moved polygons.
        std::vector< SurfaceCrossingGuard::Entry > SurfaceCrossingGuard::listed_near(
            const BoundingBox< 3 >& box ) const
        {
            std::vector< Entry > found;
            for_each_cell( box, [this, &found]( const CellKey& key ) {
                const auto entries = cells_.find( key );
                if( entries != cells_.end() )
                {
                    found.insert( found.end(), entries->second.begin(), entries->second.end() );
                }
            } );
            std::sort( found.begin(), found.end() );
            found.erase( std::unique( found.begin(), found.end() ), found.end() );
            return found;
        }

        // Every polygon corner at the unique vertex, on any surface: each surface component vertex
        // of it adds the polygons around it in that surface's mesh. Component vertices of other
        // types are skipped.
        std::vector< std::pair< index_t, PolygonVertex > >
            SurfaceCrossingGuard::surface_corners( index_t unique_vertex ) const
        {
            std::vector< std::pair< index_t, PolygonVertex > > corners;
            for( const auto& component_vertex : model_.component_mesh_vertices( unique_vertex ) )
            {
                if( component_vertex.component_id.type()
                    != Surface< 3 >::component_type_static() )
                {
                    continue;
                }
                const auto surface =
                    surface_index( model_.surface( component_vertex.component_id.id() ) );
                for( const auto& corner :
                    surfaces_[surface]->mesh().polygons_around_vertex( component_vertex.vertex ) )
                {
                    corners.emplace_back( surface, corner );
                }
            }
            return corners;
        }

        // Relists every polygon around the vertex at its current position. It must be called after
        // the move, or queries may miss those polygons in the cells they now reach.
        void SurfaceCrossingGuard::vertex_moved( index_t unique_vertex )
        {
            for( const auto& [surface, corner] : surface_corners( unique_vertex ) )
            {
                list( surface, corner.polygon_id );
            }
        }

        // For each surface, lists the polygons whose index runs from nb_listed_ up to the current
        // count, so it relies on new polygons taking the next indices. It must be called after
        // polygons are created.
        void SurfaceCrossingGuard::polygons_added()
        {
            for( index_t s = 0; s < surfaces_.size(); s++ )
            {
                const auto nb_polygons = surfaces_[s]->mesh().nb_polygons();
                for( auto polygon = nb_listed_[s]; polygon < nb_polygons; polygon++ )
                {
                    list( s, polygon );
                }
                nb_listed_[s] = nb_polygons;
            }
        }

        // `origin` of each created preview indexes the entry of `replaced` it comes from.
        // `replaced` must hold every triangle the edit removes or changes, vanishing ones
        // included: they are excluded from the candidates and tell which contacts already exist.
        bool SurfaceCrossingGuard::makes_crossing(
            const std::vector< Preview >& created, const std::vector< Entry >& replaced ) const
        {
            const auto triangle = []( const Preview& preview ) {
                return detail::MeshTriangle{ preview.vertices, preview.points };
            };
            // Read before the edit is applied, these are the replaced triangles as they stand now.
            std::vector< Preview > old_triangles;
            old_triangles.reserve( replaced.size() );
            for( const auto& entry : replaced )
            {
                old_triangles.push_back( live_triangle( entry.surface, entry.polygon ) );
            }
            for( index_t i = 0; i < created.size(); i++ )
            {
                for( auto j = i + 1; j < created.size(); j++ )
                {
                    // A contact between two created triangles does not count when they come from
                    // different old triangles that already touched. Two triangles made from the
                    // same origin are always tested.
                    const auto first = created[i].origin;
                    const auto second = created[j].origin;
                    if( first != second
                        && detail::mesh_triangles_intersect_or_same(
                            triangle( old_triangles[first] ), triangle( old_triangles[second] ) ) )
                    {
                        continue;
                    }
                    if( detail::mesh_triangles_intersect_or_same(
                            triangle( created[i] ), triangle( created[j] ) ) )
                    {
                        return true;
                    }
                }
            }
            // Then each created triangle against the live triangles listed near its box.
            for( const auto& made : created )
            {
                for( const auto& entry : listed_near( box_of( made ) ) )
                {
                    // Replaced triangles are the ones the edit removes, and inactive ones are no
                    // longer part of the surface.
                    if( std::find( replaced.begin(), replaced.end(), entry ) != replaced.end()
                        || !is_active( entry.surface, entry.polygon ) )
                    {
                        continue;
                    }
                    const auto other = triangle( live_triangle( entry.surface, entry.polygon ) );
                    if( !detail::mesh_triangles_intersect_or_same( triangle( made ), other ) )
                    {
                        continue;
                    }
                    // Only a new contact counts: one that a replaced triangle
                    // already has is a defect the edit does not make.
                    if( std::none_of( old_triangles.begin(), old_triangles.end(),
                            [&]( const Preview& old ) {
                                return detail::mesh_triangles_intersect_or_same(
                                    triangle( old ), other );
                            } ) )
                    {
                        return true;
                    }
                }
            }
            return false;
        }

        // Previews moving the unique vertex to `point` on every surface at once. Each active
        // polygon around it becomes a created triangle with that corner's point swapped, keeping
        // its vertex id so its neighbours still share it.
        bool SurfaceCrossingGuard::move_makes_crossing(
            index_t unique_vertex, const Point< 3 >& point ) const
        {
            std::vector< Preview > created;
            std::vector< Entry > replaced;
            for( const auto& [surface, corner] : surface_corners( unique_vertex ) )
            {
                if( !is_active( surface, corner.polygon_id ) )
                {
                    continue;
                }
                auto made = live_triangle( surface, corner.polygon_id );
                made.points[corner.vertex_id] = &point;
                // The index this polygon takes in `replaced` just below ties the created triangle
                // to the one it replaces.
                made.origin = static_cast< index_t >( replaced.size() );
                replaced.push_back( { surface, corner.polygon_id } );
                created.push_back( made );
            }
            return makes_crossing( created, replaced );
        }

        // Previews collapsing the edge onto `point` on every surface in `edges`. For each surface,
        // only the first polygon edge listed gives the two ends. Every active polygon around
        // either end is replaced once, even when it lies around both.
        bool SurfaceCrossingGuard::collapse_makes_crossing(
            const BRepComponentMeshEdges& edges, const Point< 3 >& point ) const
        {
            // No vertex_id answers this id, since fallback ids start one above it; it makes the
            // two ends count as a single vertex in the created triangles.
            const auto new_vertex = model_.nb_unique_vertices();
            std::vector< Preview > created;
            std::vector< Entry > replaced;
            for( const auto& [id, polygon_edges] : edges.surfaces )
            {
                if( polygon_edges.empty() )
                {
                    continue;
                }
                const auto surface = surface_index( model_.surface( id ) );
                const auto& mesh = surfaces_[surface]->mesh();
                const auto ends = mesh.polygon_edge_vertices( polygon_edges.front() );
                std::vector< index_t > polygons;
                for( const auto end : ends )
                {
                    for( const auto& corner : mesh.polygons_around_vertex( end ) )
                    {
                        if( is_active( surface, corner.polygon_id )
                            && std::find( polygons.begin(), polygons.end(), corner.polygon_id )
                                   == polygons.end() )
                        {
                            polygons.push_back( corner.polygon_id );
                        }
                    }
                }
                for( const auto polygon : polygons )
                {
                    // Polygons holding both ends are pushed too, so they are excluded as
                    // candidates and keep origin aligned with `replaced`, though they create
                    // nothing.
                    const auto origin = static_cast< index_t >( replaced.size() );
                    replaced.push_back( { surface, polygon } );
                    const auto vertices = mesh.polygon_vertices( polygon );
                    const auto holds = [&vertices]( index_t vertex ) {
                        return std::find( vertices.begin(), vertices.end(), vertex )
                               != vertices.end();
                    };
                    // The triangles of the collapsed edge vanish.
                    if( holds( ends[0] ) && holds( ends[1] ) )
                    {
                        continue;
                    }
                    auto made = live_triangle( surface, polygon );
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        // In a polygon holding only one end, just that corner moves to the merged
                        // vertex.
                        if( vertices[v] == ends[0] || vertices[v] == ends[1] )
                        {
                            made.vertices[v] = new_vertex;
                            made.points[v] = &point;
                        }
                    }
                    made.origin = origin;
                    created.push_back( made );
                }
            }
            return makes_crossing( created, replaced );
        }

        // Previews flipping the edge: the two triangles along it are replaced by two that join
        // their apexes, one on each end of the edge. A border edge has no polygon across, so
        // nothing changes and the answer is false.
        bool SurfaceCrossingGuard::flip_makes_crossing(
            const Surface< 3 >& surface, const PolygonEdge& edge ) const
        {
            const auto index = surface_index( surface );
            const auto& mesh = surface.mesh();
            const auto across = mesh.polygon_adjacent_edge( edge );
            if( !across )
            {
                return false;
            }
            const auto ends = mesh.polygon_edge_vertices( edge );
            // The corner before the edge's start is the corner opposite the edge: in a triangle a,
            // b, c with edge a -> b, the apex is c.
            const std::array< index_t, 2 > apexes{
                mesh.polygon_vertex( mesh.previous_polygon_vertex(
                    { edge.polygon_id, edge.edge_id } ) ),
                mesh.polygon_vertex( mesh.previous_polygon_vertex(
                    { across->polygon_id, across->edge_id } ) )
            };
            std::vector< Preview > created;
            for( const local_index_t end : { 0, 1 } )
            {
                Preview made;
                for( const auto& [v, vertex] :
                    { std::pair{ 0, apexes[0] }, std::pair{ 1, apexes[1] },
                        std::pair{ 2, ends[end] } } )
                {
                    made.vertices[v] = vertex_id( index, vertex );
                    made.points[v] = &mesh.point( vertex );
                }
                // Origin 0 is the edge's own polygon and 1 the polygon across, matching the order
                // of `replaced` below.
                made.origin = end;
                created.push_back( made );
            }
            const std::vector< Entry > replaced{ { index, edge.polygon_id },
                { index, across->polygon_id } };
            return makes_crossing( created, replaced );
        }
    } // namespace internal
} // namespace orvane
