#include <explicit/surface_polygon_simplifier.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>

#include <openorvane/basic/chunked_for.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/edges.hpp>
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
                    std::vector< std::vector< MeshPolygon > > incident;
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

            /// Pins every shared background vertex that some of its patches
            /// still hold and others removed, and returns the patches that
            /// removed one, in increasing order.
            std::vector< index_t > pin_split_vertices(
                absl::Span< ExtractedSurface* const > patches,
                const Holders& holders,
                absl::flat_hash_set< index_t >& pinned )
            {
                absl::flat_hash_map< index_t, absl::flat_hash_set< index_t > > held;
                const auto holds = [&]( index_t p, index_t origin ) {
                    auto found = held.find( p );
                    if( found == held.end() )
                    {
                        found = held.emplace( p, held_vertices( *patches[p] ) ).first;
                    }
                    return found->second.contains( origin );
                };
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
                        if( !holds( p, origin ) )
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

            /// Pins the shared background vertices that stand for no input
            /// vertex and that patches of two surfaces or more hold (points
            /// where the surfaces meet).
            void pin_contact_vertices( const BackgroundProvenance& provenance,
                absl::Span< const uuid > surfaces,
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
                    const auto& first = surfaces[holding.front()];
                    if( std::all_of( holding.begin(), holding.end(),
                            [&surfaces, &first]( index_t p ) { return surfaces[p] == first; } ) )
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

        void SurfacePolygonSimplifier::apply( const BackgroundProvenance& provenance,
            ExtractedMeshes& meshes,
            Contacts contacts )
        {
            std::vector< ExtractedSurface* > patches;
            std::vector< uuid > surfaces;
            for( const auto& surface : detail::sorted_keys( meshes.surfaces ) )
            {
                auto& surface_patches = meshes.surfaces.at( surface );
                for( const auto polygon : detail::sorted_keys( surface_patches ) )
                {
                    patches.push_back( &surface_patches.at( polygon ) );
                    surfaces.push_back( surface );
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
            std::vector< std::optional< ExtractedSurface > > extracted( patches.size() );
            async::chunked_for( static_cast< index_t >( patches.size() ),
                [&]( index_t p ) {
                    if( held[p] != 0 )
                    {
                        extracted[p].emplace( copy_patch( *patches[p] ) );
                    }
                } );
            PinnedVertices pinned;
            if( contacts == Contacts::kept )
            {
                pin_contact_vertices( provenance, surfaces, holders, pinned );
            }
            async::chunked_for( static_cast< index_t >( patches.size() ),
                [&]( index_t p ) {
                    simplify_patch( provenance, *patches[p], MAX_CYCLES, &pinned );
                } );
            // Each round pins at least one more vertex, and a pinned vertex
            // stays in every patch that holds it: the rounds end.
            while( true )
            {
                const auto resimplified = pin_split_vertices( patches, holders, pinned );
                if( resimplified.empty() )
                {
                    break;
                }
                async::chunked_for( static_cast< index_t >( resimplified.size() ),
                    [&]( index_t r ) {
                        const auto p = resimplified[r];
                        restore_patch( *patches[p], extracted[p].value() );
                        simplify_patch( provenance, *patches[p], MAX_CYCLES, &pinned );
                    } );
            }
        }

        void SurfacePolygonSimplifier::apply(
            MeshesExtracterfromBackgroundSolid& extracter, Contacts contacts )
        {
            apply( extracter.provenance(), extracter.extracted_meshes(), contacts );
        }
    } // namespace internal
} // namespace orvane
