#include <explicit/surface_polygon_simplifier.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <numeric>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <openorvane/basic/chunked_for.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <common/modifier/triangulated_surface_modifier.hpp>

#include <explicit/background_provenance.hpp>
#include <explicit/extracted_meshes.hpp>
#include <explicit/surface_simplifier.hpp>

namespace orvane
{
    namespace internal
    {
        namespace
        {
            /// The corners of the vertex, grouped by fan: corners are in one
            /// fan when their polygons are linked, by adjacencies across
            /// edges at the vertex, through polygons around it.
            std::vector< std::vector< PolygonVertex > > vertex_fans(
                const TriangulatedSurface< 3 >& mesh,
                const std::vector< PolygonVertex >& corners )
            {
                std::vector< std::vector< PolygonVertex > > fans;
                std::vector< bool > assigned( corners.size(), false );
                const auto position = [&corners]( index_t polygon ) {
                    for( index_t c = 0; c < corners.size(); c++ )
                    {
                        if( corners[c].polygon_id == polygon )
                        {
                            return c;
                        }
                    }
                    return NO_ID;
                };
                for( index_t start = 0; start < corners.size(); start++ )
                {
                    if( assigned[start] )
                    {
                        continue;
                    }
                    auto& fan = fans.emplace_back();
                    std::vector< index_t > stack{ start };
                    assigned[start] = true;
                    while( !stack.empty() )
                    {
                        const auto& corner = corners[stack.back()];
                        stack.pop_back();
                        fan.push_back( corner );
                        // The two edges of the polygon at the vertex.
                        for( const local_index_t edge :
                            { corner.vertex_id,
                                static_cast< local_index_t >(
                                    ( corner.vertex_id + 2 ) % 3 ) } )
                        {
                            const auto adjacent =
                                mesh.polygon_adjacent( { corner.polygon_id, edge } );
                            if( !adjacent )
                            {
                                continue;
                            }
                            const auto next = position( adjacent.value() );
                            if( next != NO_ID && !assigned[next] )
                            {
                                assigned[next] = true;
                                stack.push_back( next );
                            }
                        }
                    }
                }
                return fans;
            }

            /// Gives the corners to the vertex `to` instead of `from`; the
            /// edges from `to` to the corners' polygon neighbours take the
            /// provenance of the edges from `from` they replace, unless they
            /// already have an entry of their own.
            void move_corners( ExtractedSurface& patch,
                absl::Span< const PolygonVertex > corners,
                index_t from,
                index_t to )
            {
                const auto& mesh = *patch.mesh;
                struct Moved
                {
                    index_t neighbour;
                    std::vector< MeshEdge > components;
                    CompactList< index_t > incident;
                };
                std::vector< Moved > moved;
                for( const auto& corner : corners )
                {
                    for( const auto& neighbour : { mesh.next_polygon_vertex( corner ),
                             mesh.previous_polygon_vertex( corner ) } )
                    {
                        const auto vertex = mesh.polygon_vertex( neighbour );
                        if( std::any_of( moved.begin(), moved.end(),
                                [vertex]( const Moved& entry ) {
                                    return entry.neighbour == vertex;
                                } )
                            || mesh.edges().edge_from_vertices( { to, vertex } ) )
                        {
                            continue;
                        }
                        const auto edge =
                            mesh.edges().edge_from_vertices( { from, vertex } ).value();
                        moved.push_back( { vertex, patch.edge_components->value( edge ),
                            patch.edge_incident_components->value( edge ) } );
                    }
                }
                patch.builder->set_polygon_vertices( corners, to );
                patch.builder->associate_polygon_vertex_to_vertex( corners.front(), to );
                for( auto& entry : moved )
                {
                    const auto edge =
                        mesh.edges().edge_from_vertices( { to, entry.neighbour } ).value();
                    patch.edge_components->set_value( edge, std::move( entry.components ) );
                    patch.edge_incident_components->set_value(
                        edge, std::move( entry.incident ) );
                }
            }

            /// The vertices where separate fans of the patch meet, each with
            /// its corners (every polygon of a fresh patch is live).
            std::vector< std::pair< index_t, std::vector< PolygonVertex > > >
                multi_fan_vertices( const TriangulatedSurface< 3 >& mesh )
            {
                std::vector< std::vector< PolygonVertex > > corners( mesh.nb_vertices() );
                for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
                {
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        corners[mesh.polygon_vertex( { polygon, v } )].push_back(
                            { polygon, v } );
                    }
                }
                std::vector< std::pair< index_t, std::vector< PolygonVertex > > > result;
                for( index_t vertex = 0; vertex < mesh.nb_vertices(); vertex++ )
                {
                    if( corners[vertex].size() > 1
                        && mesh.polygons_around_vertex( vertex ).size()
                               != corners[vertex].size() )
                    {
                        result.emplace_back( vertex, std::move( corners[vertex] ) );
                    }
                }
                return result;
            }

            /// Gives every fan but one of each vertex where separate fans
            /// meet its own vertex, at the same point and with the same
            /// provenance, so that the patch can be edited fan by fan.
            /// Returns the background vertices so split.
            std::vector< index_t > split_fans( ExtractedSurface& patch )
            {
                const auto& mesh = *patch.mesh;
                std::vector< index_t > split;
                for( const auto& [vertex, corners] : multi_fan_vertices( mesh ) )
                {
                    const auto fans = vertex_fans( mesh, corners );
                    const auto origin = patch.vertex_origin->value( vertex );
                    const auto components = patch.component_vertices->value( vertex );
                    for( index_t f = 1; f < fans.size(); f++ )
                    {
                        const auto copy = patch.builder->create_point( mesh.point( vertex ) );
                        patch.vertex_origin->set_value( copy, origin );
                        patch.component_vertices->set_value( copy, components );
                        move_corners( patch, fans[f], vertex, copy );
                    }
                    patch.builder->associate_polygon_vertex_to_vertex(
                        fans.front().front(), vertex );
                    split.push_back( origin );
                }
                if( !split.empty() )
                {
                    patch.builder->edges_builder().delete_isolated_edges();
                }
                return split;
            }

            /// Joins back the vertices `split_fans` made (those left after the
            /// simplification, all at their background vertex's point) into
            /// one vertex per background vertex, which the patch's map then
            /// names.
            void join_fans( ExtractedSurface& patch, const std::vector< index_t >& split )
            {
                if( split.empty() )
                {
                    return;
                }
                const auto& mesh = *patch.mesh;
                absl::flat_hash_map< index_t, std::vector< index_t > > copies;
                for( const auto origin : split )
                {
                    copies[origin];
                }
                for( index_t vertex = 0; vertex < mesh.nb_vertices(); vertex++ )
                {
                    const auto found = copies.find( patch.vertex_origin->value( vertex ) );
                    if( found != copies.end() && !mesh.polygons_around_vertex( vertex ).empty() )
                    {
                        found->second.push_back( vertex );
                    }
                }
                for( const auto origin : split )
                {
                    const auto& vertices = copies.at( origin );
                    if( vertices.empty() )
                    {
                        continue;
                    }
                    const auto kept = vertices.front();
                    for( index_t c = 1; c < vertices.size(); c++ )
                    {
                        const auto fan = mesh.polygons_around_vertex( vertices[c] );
                        const std::vector< PolygonVertex > corners{ fan.begin(), fan.end() };
                        move_corners( patch, corners, vertices[c], kept );
                        patch.builder->disassociate_polygon_vertex_to_vertex( vertices[c] );
                    }
                    patch.builder->associate_polygon_vertex_to_vertex(
                        mesh.polygons_around_vertex( kept ).front(), kept );
                    patch.vertex_map[origin] = kept;
                }
                patch.builder->edges_builder().delete_isolated_edges();
                const auto old2new = patch.builder->delete_isolated_vertices();
                detail::renumber_vertex_map( patch.vertex_map, old2new );
            }

            /// Whether a triangle of the mesh has a smallest height of at
            /// most 1e-6: the integration deletes such triangles.
            bool has_sliver( const TriangulatedSurface< 3 >& mesh )
            {
                for( index_t p = 0; p < mesh.nb_polygons(); ++p )
                {
                    if( mesh.triangle( p ).minimum_height() <= GLOBAL_EPSILON )
                    {
                        return true;
                    }
                }
                return false;
            }

            /// Points the patch's attribute handles at the attributes of its
            /// mesh.
            void bind_attributes( ExtractedSurface& patch )
            {
                create_surface_attributes( patch );
                create_edge_attributes( patch );
            }

            /// A copy of the patch with its own mesh, attributes and map.
            ExtractedSurface copy_patch( const ExtractedSurface& patch )
            {
                ExtractedSurface copy;
                copy.mesh = patch.mesh->clone();
                copy.builder = TriangulatedSurfaceBuilder< 3 >::create( *copy.mesh );
                bind_attributes( copy );
                copy.vertex_map = patch.vertex_map;
                return copy;
            }

            /// Gives the patch, in its own mesh, the state of `saved`.
            void restore_patch( ExtractedSurface& patch, const ExtractedSurface& saved )
            {
                patch.builder->copy( *saved.mesh );
                bind_attributes( patch );
                patch.vertex_map = saved.vertex_map;
            }

            using TriangleList = std::vector< std::array< index_t, 3 > >;

            /// The active triangles of the patch as sorted vertex triples,
            /// in increasing order: on the same vertices, two states of the
            /// patch are the same triangulation exactly when these lists are
            /// equal.
            TriangleList active_triangles( const TriangulatedSurface< 3 >& mesh,
                const TriangulatedSurfaceModifier< 3 >& modifier )
            {
                TriangleList triangles;
                for( index_t p = 0; p < mesh.nb_polygons(); ++p )
                {
                    if( !modifier.is_polygon_active( p ) )
                    {
                        continue;
                    }
                    const auto vertices = mesh.polygon_vertices( p );
                    std::array< index_t, 3 > triple{ vertices[0], vertices[1],
                        vertices[2] };
                    std::sort( triple.begin(), triple.end() );
                    triangles.push_back( triple );
                }
                std::sort( triangles.begin(), triangles.end() );
                return triangles;
            }

            /// The background vertices of the patch's vertices that bound a
            /// triangle.
            absl::flat_hash_set< index_t > held_vertices( const ExtractedSurface& patch )
            {
                const auto& mesh = *patch.mesh;
                absl::flat_hash_set< index_t > held;
                for( index_t vertex = 0; vertex < mesh.nb_vertices(); vertex++ )
                {
                    if( !mesh.polygons_around_vertex( vertex ).empty() )
                    {
                        held.insert( patch.vertex_origin->value( vertex ) );
                    }
                }
                return held;
            }

            /// A background vertex that several patches hold, with those
            /// patches.
            using Holders = std::vector< std::pair< index_t, std::vector< index_t > > >;

            /// The background vertices that at least two patches hold (on a
            /// line where surfaces cross or touch, or on an input edge between
            /// two polygons), in increasing order, each with its patches in
            /// increasing order.
            Holders shared_vertex_holders( absl::Span< ExtractedSurface* const > patches )
            {
                absl::flat_hash_map< index_t, std::vector< index_t > > holding;
                for( index_t p = 0; p < patches.size(); p++ )
                {
                    for( const auto origin : held_vertices( *patches[p] ) )
                    {
                        holding[origin].push_back( p );
                    }
                }
                Holders shared;
                for( auto& [origin, list] : holding )
                {
                    if( list.size() > 1 )
                    {
                        std::sort( list.begin(), list.end() );
                        shared.emplace_back( origin, std::move( list ) );
                    }
                }
                std::sort( shared.begin(), shared.end() );
                return shared;
            }

            /// The background vertices each patch holds, gathered the first
            /// time a patch is asked about.
            class HeldVertices
            {
            public:
                explicit HeldVertices( absl::Span< ExtractedSurface* const > patches )
                    : patches_( patches )
                {
                }

                bool holds( index_t patch, index_t origin )
                {
                    auto found = held_.find( patch );
                    if( found == held_.end() )
                    {
                        found = held_.emplace( patch, held_vertices( *patches_[patch] ) ).first;
                    }
                    return found->second.contains( origin );
                }

            private:
                absl::Span< ExtractedSurface* const > patches_;
                absl::flat_hash_map< index_t, absl::flat_hash_set< index_t > > held_;
            };

            /// Pins every shared background vertex that some of its patches
            /// still hold and others removed, and returns the patches that
            /// removed one, in increasing order.
            std::vector< index_t > pin_split_vertices(
                absl::Span< ExtractedSurface* const > patches,
                const Holders& holders,
                absl::flat_hash_set< index_t >& pinned )
            {
                HeldVertices held{ patches };
                std::vector< index_t > removed_by;
                for( const auto& [origin, holding] : holders )
                {
                    if( pinned.contains( origin ) )
                    {
                        continue;
                    }
                    std::vector< index_t > removing;
                    for( const auto p : holding )
                    {
                        if( !held.holds( p, origin ) )
                        {
                            removing.push_back( p );
                        }
                    }
                    if( removing.empty() || removing.size() == holding.size() )
                    {
                        continue;
                    }
                    pinned.insert( origin );
                    removed_by.insert( removed_by.end(), removing.begin(), removing.end() );
                }
                std::sort( removed_by.begin(), removed_by.end() );
                removed_by.erase(
                    std::unique( removed_by.begin(), removed_by.end() ), removed_by.end() );
                return removed_by;
            }

            /// A triangle of a simplified patch: the background vertices of
            /// its corners and their points.
            struct PatchTriangle
            {
                std::array< index_t, 3 > origins;
                Triangle< 3 > triangle;
            };

            /// The triangles of the patch that come within twice 1e-6 of the
            /// point and whose corners all stand for vertices of the patch's
            /// surface: triangles the zone was given, which it hands back.
            std::vector< PatchTriangle > input_triangles_near( const ExtractedSurface& patch,
                const uuid& surface,
                const Point< 3 >& point )
            {
                const auto stands_for_surface_vertex = [&patch, &surface]( index_t vertex ) {
                    const auto& records = patch.component_vertices->value( vertex );
                    return std::any_of( records.begin(), records.end(),
                        [&surface]( const MeshVertex& record ) {
                            return record.mesh_id == surface;
                        } );
                };
                const auto& mesh = *patch.mesh;
                std::vector< PatchTriangle > result;
                for( index_t p = 0; p < mesh.nb_polygons(); ++p )
                {
                    auto triangle = mesh.triangle( p );
                    if( std::get< 0 >( point_triangle_distance( point, triangle ) )
                        > 2 * GLOBAL_EPSILON )
                    {
                        continue;
                    }
                    const auto vertices = mesh.polygon_vertices( p );
                    if( !std::all_of( vertices.begin(), vertices.end(),
                            stands_for_surface_vertex ) )
                    {
                        continue;
                    }
                    result.push_back( { { patch.vertex_origin->value( vertices[0] ),
                                            patch.vertex_origin->value( vertices[1] ),
                                            patch.vertex_origin->value( vertices[2] ) },
                        std::move( triangle ) } );
                }
                return result;
            }

            /// Whether two triangles of different surfaces come within 1e-6
            /// of each other beyond the background vertices they share, by
            /// the rules of the conflict search: with two common vertices,
            /// an opposite vertex within 1e-6 of the other triangle, or the
            /// two folded onto each other (an edge from one common vertex to
            /// one opposite vertex within 1e-6 of the edge from the other
            /// common vertex to the other opposite vertex); otherwise an
            /// edge between vertices of one that the other lacks within
            /// 1e-6 of the other triangle.
            bool in_contact( const PatchTriangle& a, const PatchTriangle& b )
            {
                const auto unshared = [&]( const PatchTriangle& first,
                                          const PatchTriangle& second ) {
                    absl::InlinedVector< local_index_t, 3 > only;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        if( std::find( second.origins.begin(), second.origins.end(),
                                first.origins[v] )
                            == second.origins.end() )
                        {
                            only.push_back( v );
                        }
                    }
                    return only;
                };
                const auto only_a = unshared( a, b );
                const auto only_b = unshared( b, a );
                if( only_a.empty() || only_b.empty() )
                {
                    return false;
                }
                const auto close = []( const Segment< 3 >& segment,
                                       const Triangle< 3 >& triangle ) {
                    return std::get< 0 >( segment_triangle_distance( segment, triangle ) )
                           <= GLOBAL_EPSILON;
                };
                if( only_a.size() == 1 && only_b.size() == 1 )
                {
                    const auto& opposite_a = a.triangle.vertices()[only_a[0]];
                    const auto& opposite_b = b.triangle.vertices()[only_b[0]];
                    std::array< const Point< 3 >*, 2 > shared{};
                    local_index_t nb_shared{ 0 };
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        if( v != only_a[0] )
                        {
                            shared[nb_shared++] = &a.triangle.vertices()[v];
                        }
                    }
                    const auto segments_close = []( const Point< 3 >& u0,
                                                    const Point< 3 >& u1,
                                                    const Point< 3 >& v0,
                                                    const Point< 3 >& v1 ) {
                        return std::get< 0 >( segment_segment_distance(
                                   Segment< 3 >{ u0, u1 }, Segment< 3 >{ v0, v1 } ) )
                               <= GLOBAL_EPSILON;
                    };
                    return segments_close( *shared[0], opposite_a, *shared[1], opposite_b )
                           || segments_close( *shared[1], opposite_a, *shared[0], opposite_b )
                           || std::get< 0 >( point_triangle_distance( opposite_a, b.triangle ) )
                                  <= GLOBAL_EPSILON
                           || std::get< 0 >( point_triangle_distance( opposite_b, a.triangle ) )
                                  <= GLOBAL_EPSILON;
                }
                const auto edges_close = [&close]( const PatchTriangle& first,
                                             absl::Span< const local_index_t > only,
                                             const PatchTriangle& second ) {
                    for( index_t i = 0; i < only.size(); ++i )
                    {
                        for( index_t j = i + 1; j < only.size(); ++j )
                        {
                            if( close( Segment< 3 >{ first.triangle.vertices()[only[i]],
                                           first.triangle.vertices()[only[j]] },
                                    second.triangle ) )
                            {
                                return true;
                            }
                        }
                    }
                    return false;
                };
                return edges_close( a, only_a, b ) || edges_close( b, only_b, a );
            }

            /// The sine of the largest angle between the planes of two
            /// triangles that meet at a grazing angle: 0.57 degrees, where
            /// points within 1e-6 of both planes reach 1e-4 from the line
            /// they share.
            constexpr double GRAZING_SINE{ 0.01 };

            /// Whether the planes of the two triangles make an angle whose
            /// sine is at most GRAZING_SINE. Where they meet at a larger
            /// angle, two triangles around a removed vertex come within
            /// 1e-6 of each other only a few 1e-6 from a vertex they share,
            /// among vertices as close: the contact is the next pass's.
            bool at_grazing_angle( const PatchTriangle& a, const PatchTriangle& b )
            {
                const auto normal_a = a.triangle.normal();
                const auto normal_b = b.triangle.normal();
                return normal_a && normal_b
                       && normal_a->cross( normal_b.value() ).length() <= GRAZING_SINE;
            }

            /// How far from the plane of the other triangle each of two
            /// triangles in grazing contact reaches, at least, where the
            /// surfaces cross rather than run together: 8e-6. Triangles of
            /// sheets running within the tolerance of each other keep within
            /// about 5e-6 of each other's planes; those of two planes
            /// crossing at a tenth of a degree reach 1e-5 and more.
            constexpr double CROSSING_REACH{ 8 * GLOBAL_EPSILON };

            /// Whether some vertex of the triangle lies more than
            /// CROSSING_REACH from the plane of the other.
            bool reaches_off( const PatchTriangle& triangle, const PatchTriangle& other )
            {
                const auto plane = other.triangle.plane();
                if( !plane )
                {
                    return false;
                }
                const auto& vertices = triangle.triangle.vertices();
                return std::any_of( vertices.begin(), vertices.end(),
                    [&plane]( const Point< 3 >& vertex ) {
                        return std::get< 0 >( point_plane_distance( vertex, plane.value() ) )
                               > CROSSING_REACH;
                    } );
            }

            /// Whether two triangles of different surfaces meet at a grazing
            /// crossing: at a grazing angle, in contact beyond their common
            /// vertices, and each reaching more than CROSSING_REACH from the
            /// plane of the other. Where one of them lies within a few 1e-6
            /// of the other's plane throughout, the two surfaces run within
            /// the tolerance of each other over a band as wide as the
            /// triangle: sheets closer than the tolerance, whose contact the
            /// next pass resolves along the whole band. Pinning vertices
            /// there crowds the band with vertices a few 1e-6 apart.
            bool grazing_crossing( const PatchTriangle& a, const PatchTriangle& b )
            {
                return at_grazing_angle( a, b ) && reaches_off( a, b ) && reaches_off( b, a )
                       && in_contact( a, b );
            }

            /// Pins every shared background vertex that patches of two
            /// surfaces held and all its patches removed, where triangles of
            /// the two surfaces around its point, both made of their
            /// surface's own vertices and meeting at a grazing crossing
            /// (grazing_crossing), now come within 1e-6 of each other
            /// beyond their common vertices, and returns its patches, in
            /// increasing order. Such a vertex is where two surfaces meet at
            /// a grazing angle off the lines they share: once it is gone, an
            /// edge of one passes under the other with no vertex of the two
            /// there, and the zone hands back the very triangles in contact
            /// it was given, which the next pass finds again, pass after
            /// pass. Along a line both surfaces keep, the triangles around
            /// the removed vertex share that line's edge and are not in
            /// contact. Triangles the zone made anew are left alone: a
            /// contact between them is the next pass's to resolve, and
            /// vertices pinned there would crowd the crossing with points a
            /// few 1e-6 apart.
            std::vector< index_t > pin_grazing_vertices( const BackgroundProvenance& provenance,
                absl::Span< ExtractedSurface* const > patches,
                absl::Span< const MeshPolygon > keys,
                const Holders& holders,
                absl::flat_hash_set< index_t >& pinned )
            {
                HeldVertices held{ patches };
                std::vector< index_t > removed_by;
                for( const auto& [origin, holding] : holders )
                {
                    if( pinned.contains( origin )
                        || std::all_of( holding.begin(), holding.end(),
                            [&]( index_t p ) {
                                return keys[p].mesh_id == keys[holding.front()].mesh_id;
                            } )
                        || std::any_of( holding.begin(), holding.end(),
                            [&]( index_t p ) { return held.holds( p, origin ); } ) )
                    {
                        continue;
                    }
                    const auto& point = provenance.solid().point( origin );
                    std::vector< std::vector< PatchTriangle > > near;
                    near.reserve( holding.size() );
                    for( const auto p : holding )
                    {
                        near.push_back(
                            input_triangles_near( *patches[p], keys[p].mesh_id, point ) );
                    }
                    bool contact{ false };
                    for( index_t i = 0; i < holding.size() && !contact; ++i )
                    {
                        for( index_t j = i + 1; j < holding.size() && !contact; ++j )
                        {
                            if( keys[holding[i]].mesh_id == keys[holding[j]].mesh_id )
                            {
                                continue;
                            }
                            for( const auto& a : near[i] )
                            {
                                contact = std::any_of( near[j].begin(), near[j].end(),
                                    [&a]( const PatchTriangle& b ) {
                                        return grazing_crossing( a, b );
                                    } );
                                if( contact )
                                {
                                    break;
                                }
                            }
                        }
                    }
                    if( !contact )
                    {
                        continue;
                    }
                    pinned.insert( origin );
                    removed_by.insert( removed_by.end(), holding.begin(), holding.end() );
                }
                std::sort( removed_by.begin(), removed_by.end() );
                removed_by.erase(
                    std::unique( removed_by.begin(), removed_by.end() ), removed_by.end() );
                return removed_by;
            }

            /// Pins the shared background vertices that stand for no input
            /// vertex and that patches of two surfaces or more hold (points
            /// where the surfaces meet).
            void pin_contact_vertices( const BackgroundProvenance& provenance,
                absl::Span< const MeshPolygon > keys,
                const Holders& holders,
                absl::flat_hash_set< index_t >& pinned )
            {
                for( const auto& [origin, holding] : holders )
                {
                    if( pinned.contains( origin )
                        || !provenance.init_vertex_ids( origin ).empty() )
                    {
                        continue;
                    }
                    const auto& first = keys[holding.front()].mesh_id;
                    if( std::all_of( holding.begin(), holding.end(),
                            [&keys, &first]( index_t p ) { return keys[p].mesh_id == first; } ) )
                    {
                        continue;
                    }
                    pinned.insert( origin );
                }
            }

            /// Cleans the patch when the simplification leaves, normally or
            /// by an exception, so that no inactive cell survives it, and
            /// renumbers the patch's map from background vertices.
            class CleanOnExit
            {
            public:
                CleanOnExit( TriangulatedSurfaceModifier< 3 >& modifier,
                    ExtractedSurface& patch )
                    : modifier_( modifier ), patch_( patch )
                {
                }
                CleanOnExit( const CleanOnExit& ) = delete;
                CleanOnExit& operator=( const CleanOnExit& ) = delete;

                ~CleanOnExit() noexcept( false )
                {
                    if( std::uncaught_exceptions() > exceptions_ )
                    {
                        try
                        {
                            clean();
                        }
                        catch( ... )
                        {
                            // The exception in flight is the one to report.
                        }
                        return;
                    }
                    clean();
                }

            private:
                void clean()
                {
                    const auto info = modifier_.clean();
                    detail::renumber_vertex_map( patch_.vertex_map, info.vertices );
                }

                TriangulatedSurfaceModifier< 3 >& modifier_;
                ExtractedSurface& patch_;
                int exceptions_{ std::uncaught_exceptions() };
            };

            /// Patch vertices by background vertex, for the vertices that
            /// bound a triangle.
            absl::flat_hash_map< index_t, index_t > patch_vertices(
                const ExtractedSurface& patch )
            {
                const auto& mesh = *patch.mesh;
                absl::flat_hash_map< index_t, index_t > vertices;
                for( index_t vertex = 0; vertex < mesh.nb_vertices(); vertex++ )
                {
                    if( !mesh.polygons_around_vertex( vertex ).empty() )
                    {
                        vertices.emplace( patch.vertex_origin->value( vertex ), vertex );
                    }
                }
                return vertices;
            }

            /// Where input polygons of two surfaces overlap on one plane, the
            /// background facets of the overlap lie on both, and the patch
            /// of each holds the overlap. The patches keep or remove its
            /// vertices together, but each one is simplified on its own, so
            /// their triangles over the overlap differ and overlap each other
            /// as coplanar triangles, which the next conflict search would
            /// find and resolve again, region by region. The patch `later`
            /// takes the edges of `earlier` over their overlap, by swaps
            /// where it is flat: both then hold the same triangles there.
            /// Nothing changes when an edge cannot be recovered.
            void align_overlap( const BackgroundProvenance& provenance,
                ExtractedSurface& later,
                const MeshPolygon& later_record,
                const ExtractedSurface& earlier )
            {
                const auto& reference = *earlier.mesh;
                const auto vertices = patch_vertices( later );
                std::vector< std::array< index_t, 2 > > wanted;
                for( index_t p = 0; p < reference.nb_polygons(); ++p )
                {
                    const auto& records = provenance.init_facet_ids(
                        earlier.polygon_origin->value( p ) );
                    if( std::find( records.begin(), records.end(), later_record )
                        == records.end() )
                    {
                        continue;
                    }
                    const auto corners = reference.polygon_vertices( p );
                    for( const local_index_t k : { 0, 1, 2 } )
                    {
                        const auto first =
                            vertices.find( earlier.vertex_origin->value( corners[k] ) );
                        const auto second = vertices.find(
                            earlier.vertex_origin->value( corners[( k + 1 ) % 3] ) );
                        if( first == vertices.end() || second == vertices.end() )
                        {
                            continue;
                        }
                        std::array< index_t, 2 > edge{ first->second, second->second };
                        std::sort( edge.begin(), edge.end() );
                        wanted.push_back( edge );
                    }
                }
                std::sort( wanted.begin(), wanted.end() );
                wanted.erase( std::unique( wanted.begin(), wanted.end() ), wanted.end() );
                const auto& mesh = *later.mesh;
                const auto missing = std::any_of( wanted.begin(), wanted.end(),
                    [&mesh]( const std::array< index_t, 2 >& edge ) {
                        return !mesh.edges().edge_from_vertices( { edge[0], edge[1] } );
                    } );
                if( !missing )
                {
                    return;
                }
                // Swaps renumber no vertex: the wanted edges keep their ends.
                const auto saved = copy_patch( later );
                const auto split = split_fans( later );
                bool recovered{ true };
                {
                    TriangulatedSurfaceModifier< 3 > modifier{ *later.mesh,
                        *later.builder };
                    CleanOnExit clean{ modifier, later };
                    SurfaceSimplifier simplifier{ provenance, later, modifier };
                    for( const auto& edge : wanted )
                    {
                        if( !simplifier.recover_flat_edge( edge[0], edge[1] ) )
                        {
                            recovered = false;
                            break;
                        }
                    }
                }
                join_fans( later, split );
                if( !recovered )
                {
                    restore_patch( later, saved );
                }
            }

            using TriangleCoordinates = std::array< std::array< double, 3 >, 3 >;

            /// The patch's triangles by the coordinates of their corners,
            /// each with its corners sorted, in increasing order: a key that
            /// orders patches by their geometry alone.
            std::vector< TriangleCoordinates > geometry_key( const ExtractedSurface& patch )
            {
                const auto& mesh = *patch.mesh;
                std::vector< TriangleCoordinates > key;
                key.reserve( mesh.nb_polygons() );
                for( index_t p = 0; p < mesh.nb_polygons(); ++p )
                {
                    auto& triangle = key.emplace_back();
                    const auto corners = mesh.polygon_vertices( p );
                    for( const local_index_t k : { 0, 1, 2 } )
                    {
                        const auto& point = mesh.point( corners[k] );
                        triangle[k] = { point.value( 0 ), point.value( 1 ), point.value( 2 ) };
                    }
                    std::sort( triangle.begin(), triangle.end() );
                }
                std::sort( key.begin(), key.end() );
                return key;
            }

            /// Every patch takes, over each flat overlap with a patch of
            /// another surface before it, that patch's edges. Patches are
            /// ordered by their geometry (not by uuid, which would make the
            /// result depend on the uuids the inputs were given); two
            /// patches of equal geometry have nothing to align.
            void align_flat_overlaps( const BackgroundProvenance& provenance,
                const std::vector< ExtractedSurface* >& patches,
                const std::vector< MeshPolygon >& keys )
            {
                absl::flat_hash_map< MeshPolygon, index_t > index_of;
                for( index_t p = 0; p < keys.size(); p++ )
                {
                    index_of.emplace( keys[p], p );
                }
                std::vector< std::vector< TriangleCoordinates > > geometry( patches.size() );
                async::chunked_for( static_cast< index_t >( patches.size() ),
                    [&]( index_t p ) { geometry[p] = geometry_key( *patches[p] ); } );
                std::vector< index_t > order( patches.size() );
                std::iota( order.begin(), order.end(), index_t{ 0 } );
                std::stable_sort( order.begin(), order.end(),
                    [&geometry]( index_t a, index_t b ) { return geometry[a] < geometry[b]; } );
                std::vector< index_t > rank( patches.size() );
                for( index_t r = 0; r < order.size(); r++ )
                {
                    rank[order[r]] = r;
                }
                for( const auto p : order )
                {
                    const auto& patch = *patches[p];
                    const auto& mesh = *patch.mesh;
                    std::vector< index_t > overlapping;
                    for( index_t polygon = 0; polygon < mesh.nb_polygons(); ++polygon )
                    {
                        for( const auto& record : provenance.init_facet_ids(
                                 patch.polygon_origin->value( polygon ) ) )
                        {
                            if( record.mesh_id == keys[p].mesh_id )
                            {
                                continue;
                            }
                            const auto found = index_of.find( record );
                            if( found != index_of.end() && rank[found->second] < rank[p]
                                && geometry[found->second] != geometry[p] )
                            {
                                overlapping.push_back( found->second );
                            }
                        }
                    }
                    std::sort( overlapping.begin(), overlapping.end(),
                        [&rank]( index_t a, index_t b ) { return rank[a] < rank[b]; } );
                    overlapping.erase(
                        std::unique( overlapping.begin(), overlapping.end() ),
                        overlapping.end() );
                    for( const auto q : overlapping )
                    {
                        align_overlap( provenance, *patches[p], keys[p], *patches[q] );
                    }
                }
            }
        } // namespace

        index_t SurfacePolygonSimplifier::simplify_patch(
            const BackgroundProvenance& provenance,
            ExtractedSurface& patch,
            index_t max_cycles,
            const PinnedVertices* pinned )
        {
            // A collapse may leave a sliver (smallest height at most 1e-6)
            // that a later collapse or a swap removes. One left at the end
            // would be deleted by the integration, opening a gap beside the
            // surfaces that cross the patch: the patch is then simplified
            // again from its extracted state, refusing the collapses that
            // leave a sliver no swap mends; should a swap that mends one be
            // refused after all, once more refusing every collapse that
            // leaves a sliver.
            std::optional< ExtractedSurface > extracted;
            if( !has_sliver( *patch.mesh ) )
            {
                extracted.emplace( copy_patch( patch ) );
            }
            using SliverRule = SurfaceSimplifier::SliverRule;
            index_t cycles{ 0 };
            for( const auto rule :
                { SliverRule::allowed, SliverRule::refuse_lasting, SliverRule::refuse_all } )
            {
                if( rule != SliverRule::allowed )
                {
                    restore_patch( patch, extracted.value() );
                }
                cycles = simplify_once( provenance, patch, max_cycles, rule, pinned );
                if( !extracted || !has_sliver( *patch.mesh ) )
                {
                    break;
                }
            }
            return cycles;
        }

        index_t SurfacePolygonSimplifier::simplify_once(
            const BackgroundProvenance& provenance,
            ExtractedSurface& patch,
            index_t max_cycles,
            SurfaceSimplifier::SliverRule sliver_rule,
            const PinnedVertices* pinned )
        {
            // The modifier edits one fan per vertex: pieces of the patch
            // that touch at a vertex are edited apart and joined back after.
            const auto split = split_fans( patch );
            const auto cycles =
                simplify_fans( provenance, patch, max_cycles, sliver_rule, pinned );
            join_fans( patch, split );
            return cycles;
        }

        index_t SurfacePolygonSimplifier::simplify_fans(
            const BackgroundProvenance& provenance,
            ExtractedSurface& patch,
            index_t max_cycles,
            SurfaceSimplifier::SliverRule sliver_rule,
            const PinnedVertices* pinned )
        {
            TriangulatedSurfaceModifier< 3 > modifier{ *patch.mesh, *patch.builder };
            CleanOnExit clean{ modifier, patch };
            SurfaceSimplifier simplifier{ provenance, patch, modifier };
            simplifier.set_sliver_rule( sliver_rule );
            if( pinned != nullptr )
            {
                simplifier.pin_vertices( *pinned );
            }
            index_t cycle{ 0 };
            bool changed{ true };
            const auto& mesh = *patch.mesh;
            // The states the patch ended its cycles in since the last
            // collapse. Swaps keep the vertices, so a cycle that only swapped
            // and came back to one of them (a swap that unlocks nothing,
            // undone by the next cycle's unlock swap) changed nothing: the
            // cycles after it would go round the same states.
            std::vector< TriangleList > states;
            while( cycle < max_cycles && changed )
            {
                ++cycle;
                // Every collapse creates a vertex and every swap two
                // polygons: a cycle that created neither left the patch as
                // it found it, and the next one would do the same.
                const auto nb_vertices = mesh.nb_vertices();
                const auto nb_polygons = mesh.nb_polygons();
                simplifier.collect_collapsible_edges();
                changed = simplifier.collapse_edges();
                simplifier.remove_degenerate_polygons();
                if( mesh.nb_vertices() == nb_vertices
                    && mesh.nb_polygons() == nb_polygons )
                {
                    changed = false;
                }
                if( mesh.nb_vertices() != nb_vertices )
                {
                    states.clear();
                }
                if( changed )
                {
                    auto state = active_triangles( mesh, modifier );
                    if( std::find( states.begin(), states.end(), state ) != states.end() )
                    {
                        changed = false;
                    }
                    else
                    {
                        states.push_back( std::move( state ) );
                    }
                }
            }
            simplifier.swap_edges();
            // Reaching the limit is a failure only when the last cycle still
            // asked for another one: a patch that settles in the last
            // allowed cycle is simplified.
            if( changed )
            {
                throw OpenOrvaneException{ OpenOrvaneException::no_stack,
                    "[SurfacePolygonSimplifier::apply] Max safety count reached" };
            }
            return cycle;
        }

        /// Simplifies every patch; see SurfacePolygonSimplifier::apply. With
        /// the extracter, a patch simplified again is extracted again from
        /// the facets it was made of; without, restored from a copy made
        /// before any simplification.
        static void simplify_patches( const BackgroundProvenance& provenance,
            ExtractedMeshes& meshes,
            SurfacePolygonSimplifier::Contacts contacts,
            MeshesExtracterfromBackgroundSolid* extracter )
        {
            std::vector< ExtractedSurface* > patches;
            std::vector< MeshPolygon > keys;
            for( const auto& surface : detail::sorted_keys( meshes.surfaces ) )
            {
                auto& surface_patches = meshes.surfaces.at( surface );
                for( const auto polygon : detail::sorted_keys( surface_patches ) )
                {
                    patches.push_back( &surface_patches.at( polygon ) );
                    keys.emplace_back( surface, polygon );
                }
            }
            const auto holders = shared_vertex_holders( patches );
            // Every patch is simplified on its own: a patch reads the
            // provenance, the pinned vertices and its own mesh only, so the
            // patches run side by side.
            std::vector< char > held( patches.size(), 0 );
            for( const auto& [origin, holding] : holders )
            {
                for( const auto p : holding )
                {
                    held[p] = 1;
                }
            }
            // The extracted state of every patch that may be simplified again.
            // Few ever are: a copy of each would weigh as much as the patches
            // themselves (it made the peak memory of a large zone), while the
            // background facets a patch was made of are enough to extract it
            // again.
            std::vector< std::optional< ExtractedSurface > > extracted(
                extracter == nullptr ? patches.size() : 0 );
            std::vector< std::vector< index_t > > facets(
                extracter == nullptr ? 0 : patches.size() );
            async::chunked_for( static_cast< index_t >( patches.size() ),
                [&]( index_t p ) {
                    if( held[p] == 0 )
                    {
                        return;
                    }
                    const auto& patch = *patches[p];
                    if( extracter == nullptr )
                    {
                        extracted[p].emplace( copy_patch( patch ) );
                        return;
                    }
                    facets[p].reserve( patch.mesh->nb_polygons() );
                    for( index_t polygon = 0; polygon < patch.mesh->nb_polygons(); polygon++ )
                    {
                        facets[p].push_back( patch.polygon_origin->value( polygon ) );
                    }
                } );
            SurfacePolygonSimplifier::PinnedVertices pinned;
            if( contacts == SurfacePolygonSimplifier::Contacts::kept )
            {
                pin_contact_vertices( provenance, keys, holders, pinned );
            }
            async::chunked_for( static_cast< index_t >( patches.size() ),
                [&]( index_t p ) {
                    SurfacePolygonSimplifier::simplify_patch(
                        provenance, *patches[p], SurfacePolygonSimplifier::MAX_CYCLES, &pinned );
                } );
            // Each round pins at least one more vertex, and a pinned vertex
            // stays in every patch that holds it: the rounds end.
            while( true )
            {
                auto resimplified = pin_split_vertices( patches, holders, pinned );
                if( resimplified.empty() )
                {
                    resimplified =
                        pin_grazing_vertices( provenance, patches, keys, holders, pinned );
                }
                if( resimplified.empty() )
                {
                    break;
                }
                async::chunked_for( static_cast< index_t >( resimplified.size() ),
                    [&]( index_t r ) {
                        const auto p = resimplified[r];
                        if( extracter == nullptr )
                        {
                            restore_patch( *patches[p], extracted[p].value() );
                        }
                        else
                        {
                            auto& patch = *patches[p];
                            // The builder refers to the mesh: it goes first.
                            patch.builder.reset();
                            patch = extracter->extract_patch( keys[p].mesh_id, facets[p] );
                        }
                        SurfacePolygonSimplifier::simplify_patch( provenance, *patches[p],
                            SurfacePolygonSimplifier::MAX_CYCLES, &pinned );
                    } );
            }
            align_flat_overlaps( provenance, patches, keys );
        }

        void SurfacePolygonSimplifier::apply( const BackgroundProvenance& provenance,
            ExtractedMeshes& meshes,
            Contacts contacts )
        {
            simplify_patches( provenance, meshes, contacts, nullptr );
        }

        void SurfacePolygonSimplifier::apply(
            MeshesExtracterfromBackgroundSolid& extracter, Contacts contacts )
        {
            simplify_patches(
                extracter.provenance(), extracter.extracted_meshes(), contacts, &extracter );
        }
    } // namespace internal
} // namespace orvane
