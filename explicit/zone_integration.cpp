#include <explicit/zone_integration.hpp>

#include <algorithm>
#include <array>
#include <limits>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <core_support/free_memory.hpp>

#include <explicit/degenerate_elements.hpp>

namespace
{
    using namespace orvane;
    using internal::ElementOriginList;

    std::shared_ptr< VariableAttribute< ElementOriginList > > origin_attribute(
        AttributeManager& manager )
    {
        return manager.find_or_create_attribute< VariableAttribute, ElementOriginList >(
            internal::ELEMENT_ORIGIN_ATTRIBUTE, ElementOriginList{} );
    }

    /// The polygons the zone replaces in each surface: those it has pieces
    /// of and those joined to them.
    absl::flat_hash_map< uuid, std::vector< index_t > > replaced_polygons(
        const internal::ComponentResolution& resolution )
    {
        absl::flat_hash_map< uuid, std::vector< index_t > > polygons;
        for( const auto& [surface, pieces] : resolution.extracted.surfaces )
        {
            for( const auto& entry : pieces )
            {
                polygons[surface].push_back( entry.first );
            }
        }
        for( const auto& [surface, joined] : resolution.joined_polygons )
        {
            for( const auto& entry : joined )
            {
                polygons[surface].push_back( entry.first );
            }
        }
        return polygons;
    }

    /// Adds the polygons the zone replaces to `claimed` and returns true,
    /// or returns false and leaves `claimed` as it is when an earlier zone
    /// claimed one of them.
    bool claim_replaced_polygons( const internal::ComponentResolution& resolution,
        absl::flat_hash_map< uuid, absl::flat_hash_set< index_t > >& claimed )
    {
        const auto polygons = replaced_polygons( resolution );
        for( const auto& [surface, list] : polygons )
        {
            const auto earlier = claimed.find( surface );
            if( earlier == claimed.end() )
            {
                continue;
            }
            for( const auto polygon : list )
            {
                if( earlier->second.contains( polygon ) )
                {
                    return false;
                }
            }
        }
        for( const auto& [surface, list] : polygons )
        {
            claimed[surface].insert( list.begin(), list.end() );
        }
        return true;
    }

    /// The vertex of `mesh` the background vertex `background` (at `point`)
    /// is, or NO_ID. When its records name several (input vertices merged
    /// in the background), the one nearest to the point is taken, the last
    /// listed among equals. A vertex that another background vertex
    /// already stands for is not taken again: the two background vertices
    /// are distinct points, and sharing one vertex would collapse the
    /// elements between them.
    template < typename Mesh >
    index_t reused_vertex( const CompactList< MeshVertex >& coincident,
        const Mesh& mesh,
        const Point< 3 >& point,
        index_t background,
        const absl::flat_hash_map< index_t, index_t >& reused )
    {
        index_t vertex{ NO_ID };
        double nearest{ std::numeric_limits< double >::max() };
        for( const auto& entry : coincident )
        {
            if( entry.mesh_id != mesh.id() )
            {
                continue;
            }
            const auto distance = point_point_distance( mesh.point( entry.element ), point );
            if( distance <= nearest )
            {
                nearest = distance;
                vertex = entry.element;
            }
        }
        if( vertex == NO_ID )
        {
            return NO_ID;
        }
        const auto claimed = reused.find( vertex );
        if( claimed != reused.end() && claimed->second != background )
        {
            return NO_ID;
        }
        return vertex;
    }

    void remove_triangles(
        TriangulatedSurface< 3 >& surface, const std::vector< index_t >& polygons )
    {
        Logger::log_debug( "triangles_to_remove.size()", " = ", polygons.size() );
        std::vector< bool > to_delete( surface.nb_polygons(), false );
        for( const auto polygon : polygons )
        {
            to_delete.at( polygon ) = true;
        }
        internal::delete_surface_polygons( surface, to_delete );
    }

    void remove_edges( EdgedCurve< 3 >& curve, const std::vector< index_t >& edges )
    {
        Logger::log_debug( "edges_to_remove.size()", " = ", edges.size() );
        std::vector< bool > to_delete( curve.nb_edges(), false );
        for( const auto edge : edges )
        {
            to_delete.at( edge ) = true;
        }
        auto builder = EdgedCurveBuilder< 3 >::create( curve );
        builder->delete_edges( to_delete );
        builder->delete_isolated_vertices();
    }

    /// Appends the zone's pieces of the surface to it, as
    /// integrate_extracted_surfaces does for every surface.
    void integrate_surface_pieces( TriangulatedSurface< 3 >& surface,
        const internal::ComponentResolution& resolution,
        internal::ProblematicElements::ElementLists& removal )
    {
        const auto& pieces = resolution.extracted.surfaces.at( surface.id() );
        if( pieces.empty() )
        {
            return;
        }
        // Appending in input polygon order keeps the result free of the
        // pieces' hash order.
        std::vector< index_t > replaced;
        replaced.reserve( pieces.size() );
        for( const auto& entry : pieces )
        {
            replaced.push_back( entry.first );
        }
        std::sort( replaced.begin(), replaced.end() );
        internal::ZoneSurfaceVertices vertices;
        for( const auto polygon : replaced )
        {
            const auto& piece = pieces.at( polygon );
            const auto first = internal::append_extracted_surface( surface, piece, vertices );
            auto origins = origin_attribute( surface.polygon_attribute_manager() );
            for( index_t p = 0; p < piece.mesh->nb_polygons(); p++ )
            {
                const auto& facets = piece.component_facets->value( p );
                internal::inherit_origins( surface.id(), *origins,
                    absl::MakeConstSpan( facets ), removal, first + p );
            }
        }
        // A polygon extracted within another one's piece goes with it.
        if( const auto joined = resolution.joined_polygons.find( surface.id() );
            joined != resolution.joined_polygons.end() )
        {
            for( const auto& [polygon, piece] : joined->second )
            {
                if( pieces.contains( piece ) )
                {
                    removal[surface.id()].push_back( polygon );
                }
            }
        }
    }

    /// Appends the zone's piece of the curve to it, as
    /// integrate_extracted_curves does for every curve.
    void integrate_curve_piece( EdgedCurve< 3 >& curve,
        const internal::ComponentResolution& resolution,
        internal::ProblematicElements::ElementLists& removal )
    {
        const auto& piece = resolution.extracted.curves.at( curve.id() );
        if( !piece.mesh || piece.mesh->nb_edges() == 0 )
        {
            return;
        }
        const auto first = internal::append_extracted_curve( curve, piece );
        auto origins = origin_attribute( curve.edge_attribute_manager() );
        for( index_t e = 0; e < piece.mesh->nb_edges(); e++ )
        {
            const auto& edges = piece.component_edges->value( e );
            internal::inherit_origins(
                curve.id(), *origins, absl::MakeConstSpan( edges ), removal, first + e );
        }
    }

    /// The triangles appended to the surface from index `first_new` on
    /// that rebuild a triangle it keeps, as drop_rebuilt_triangles finds
    /// them for every surface; `removed` lists the polygons that leave the
    /// surface already, and the dropped ones are appended to it.
    void drop_rebuilt_surface_triangles(
        TriangulatedSurface< 3 >& surface, index_t first_new, std::vector< index_t >& removed )
    {
        if( surface.nb_polygons() == first_new )
        {
            return;
        }
        std::vector< bool > leaves( surface.nb_polygons(), false );
        for( const auto polygon : removed )
        {
            leaves.at( polygon ) = true;
        }
        const auto key_of = [&surface]( index_t polygon ) {
            const auto vertices = surface.polygon_vertices( polygon );
            std::array< index_t, 3 > key{ vertices[0], vertices[1], vertices[2] };
            std::sort( key.begin(), key.end() );
            return key;
        };
        // The first polygon that stays on each vertex set of an appended
        // triangle that stays. The polygons that stay come in index order,
        // so that a rebuilt triangle gives way to the one the surface
        // already has, or to the first one appended; only the few vertex
        // sets of appended triangles are tabled, not the whole surface.
        absl::flat_hash_map< std::array< index_t, 3 >, index_t > first_on;
        for( index_t polygon = first_new; polygon < surface.nb_polygons(); polygon++ )
        {
            if( !leaves[polygon] )
            {
                first_on.try_emplace( key_of( polygon ), NO_ID );
            }
        }
        for( index_t polygon = 0; polygon < first_new; polygon++ )
        {
            if( leaves[polygon] )
            {
                continue;
            }
            const auto found = first_on.find( key_of( polygon ) );
            if( found != first_on.end() && found->second == NO_ID )
            {
                found->second = polygon;
            }
        }
        auto origins = origin_attribute( surface.polygon_attribute_manager() );
        for( index_t polygon = first_new; polygon < surface.nb_polygons(); polygon++ )
        {
            if( leaves[polygon] )
            {
                continue;
            }
            auto& first = first_on.at( key_of( polygon ) );
            if( first == NO_ID )
            {
                first = polygon;
                continue;
            }
            const auto rebuilt = origins->value( polygon );
            origins->modify_value( first, [&rebuilt]( internal::ElementOriginList& list ) {
                for( const auto origin : rebuilt )
                {
                    if( std::find( list.begin(), list.end(), origin ) == list.end() )
                    {
                        list.push_back( origin );
                    }
                }
            } );
            removed.push_back( polygon );
            Logger::log_debug( "[merge_component_results] Triangle ", polygon,
                " rebuilds triangle ", first, " of surface ", surface.id().string(),
                ": not kept" );
        }
    }

    /// Everything a pass does to one surface once its zones have ended:
    /// the zones' pieces appended in zone order, the rebuilt triangles
    /// dropped, the replaced polygons deleted, then the degenerate ones.
    /// Each step reads and edits this surface only, and the zones' pieces
    /// of it are freed once appended.
    void settle_surface( TriangulatedSurface< 3 >& surface,
        std::vector< internal::ComponentResolution >& resolutions )
    {
        const auto first_new = surface.nb_polygons();
        internal::ProblematicElements::ElementLists removal;
        for( const auto& resolution : resolutions )
        {
            integrate_surface_pieces( surface, resolution, removal );
        }
        for( auto& resolution : resolutions )
        {
            // Freed before the steps below, which reuse their memory. Only
            // this entry's pieces are touched: the tasks of the other
            // surfaces look theirs up in the same table meanwhile.
            resolution.extracted.surfaces.at( surface.id() ).clear();
        }
        // The pieces lie free in the heap, which the surface's arrays,
        // blocks mapped on their own, do not reuse: handed back now, they
        // do not stand beside the next surface's growth. Only on one
        // thread, where the surfaces settle one after the other: side by
        // side, a release would take back the free pages of every arena,
        // those of the surfaces still settling included, which would then
        // fault them in again.
        if( surface.nb_polygons() > first_new && async::pool_threads() == 1 )
        {
            internal::release_free_memory();
        }
        // The list only exists once a polygon was put in it, as in the
        // pass-wide removal lists: a surface with nothing replaced is not
        // rebuilt by a deletion.
        std::vector< index_t > removed;
        if( const auto listed = removal.find( surface.id() ); listed != removal.end() )
        {
            removed = std::move( listed->second );
        }
        drop_rebuilt_surface_triangles( surface, first_new, removed );
        auto adjacencies = internal::SurfaceAdjacencies::stale;
        if( !removed.empty() )
        {
            remove_triangles( surface, removed );
            adjacencies = internal::SurfaceAdjacencies::recomputed;
        }
        internal::remove_degenerate_triangles( surface, adjacencies );
        // The edge table waits for the next pass's zones through the
        // conflict search, which does not read it: grown by the appended
        // pieces and rebuilt by the deletions, it would hold up to twice
        // the room its edges take, at the search's peak memory.
        if( surface.are_edges_enabled() )
        {
            TriangulatedSurfaceBuilder< 3 >::create( surface )->edges_builder().shrink_to_fit();
        }
    }

    /// The same for one curve: the zones' pieces appended in zone order,
    /// the replaced edges deleted, then the degenerate ones.
    void settle_curve(
        EdgedCurve< 3 >& curve, std::vector< internal::ComponentResolution >& resolutions )
    {
        internal::ProblematicElements::ElementLists removal;
        for( const auto& resolution : resolutions )
        {
            integrate_curve_piece( curve, resolution, removal );
        }
        for( auto& resolution : resolutions )
        {
            auto& piece = resolution.extracted.curves.at( curve.id() );
            // The builder refers to the mesh: it goes first.
            piece.builder.reset();
            piece.mesh.reset();
        }
        if( const auto listed = removal.find( curve.id() ); listed != removal.end() )
        {
            remove_edges( curve, listed->second );
        }
        internal::remove_degenerate_edges( curve );
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        void delete_surface_polygons(
            TriangulatedSurface< 3 >& surface, const std::vector< bool >& to_delete )
        {
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            builder->delete_polygons( to_delete );
            for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
            {
                for( const local_index_t edge : { 0, 1, 2 } )
                {
                    builder->unset_polygon_adjacent( { polygon, edge } );
                }
            }
            builder->compute_polygon_adjacencies();
            // Vertices and edges only the deleted polygons used would stay
            // behind as loose points beside the new ones.
            builder->delete_isolated_vertices();
            if( surface.are_edges_enabled() )
            {
                builder->edges_builder().delete_isolated_edges();
            }
        }

        int combine_status( int pass, int zone )
        {
            if( pass == 3 || pass == zone )
            {
                return zone;
            }
            return 1;
        }

        int merge_component_results( const ModelerMeshes& meshes,
            std::vector< async::Task< ComponentResolution > >& zones )
        {
            // The zone tasks read the current meshes: none may be edited
            // before the last task has ended, whichever fails first.
            for( auto& zone : zones )
            {
                zone.wait();
            }
            // The solids of the zones are gone, leaving their pages free in
            // the heap; the integration grows the surfaces' arrays, blocks
            // mapped on their own that cannot reuse those pages.
            release_free_memory();
            int status{ 3 };
            // The polygons each surface's integrated zones replace. Zones
            // are disjoint, but one that takes in polygons around the
            // vertices its insertion moved may reach a polygon that a zone
            // before it replaced too: its pieces would cover that area a
            // second time. Such a zone is left for the next pass. The claims
            // are settled in zone order before any mesh is edited: they
            // read the zones' results only.
            absl::flat_hash_map< uuid, absl::flat_hash_set< index_t > > replaced;
            std::vector< ComponentResolution > resolutions;
            resolutions.reserve( zones.size() );
            for( auto& zone : zones )
            {
                try
                {
                    resolutions.push_back( zone.get() );
                }
                catch( ... )
                {
                    // The zones before the failed one are appended, and
                    // nothing is deleted.
                    ProblematicElements removal;
                    for( const auto& resolution : resolutions )
                    {
                        integrate_extracted_surfaces( meshes, resolution, removal );
                        integrate_extracted_curves( meshes, resolution, removal );
                    }
                    throw;
                }
                auto& resolution = resolutions.back();
                if( !claim_replaced_polygons( resolution, replaced ) )
                {
                    Logger::log_debug( "[merge_component_results] A zone replaces a polygon "
                                       "an earlier zone replaced: left for the next pass" );
                    keep_zone_unchanged( resolution );
                }
                status = combine_status( status, resolution.status );
            }
            // Every step after the claims reads and edits one mesh only: the
            // meshes are settled side by side, each one's steps in the order
            // of the pass-wide steps (all zones appended, rebuilt triangles
            // dropped, replaced elements deleted, degenerate ones deleted),
            // which gives every mesh the edits it gets from those steps. A
            // large surface no longer waits at each step for the others.
            std::vector< async::Task< void > > tasks;
            tasks.reserve( meshes.surfaces.size() + meshes.curves.size() );
            for( auto* surface : meshes.surfaces )
            {
                tasks.push_back( async::spawn( [surface, &resolutions] {
                    settle_surface( *surface, resolutions );
                } ) );
            }
            for( auto* curve : meshes.curves )
            {
                tasks.push_back( async::spawn( [curve, &resolutions] {
                    settle_curve( *curve, resolutions );
                } ) );
            }
            async::wait_all( tasks );
            return status;
        }

        void drop_rebuilt_triangles( const ModelerMeshes& meshes,
            absl::Span< const index_t > first_new,
            ProblematicElements& removal )
        {
            for( index_t s = 0; s < meshes.surfaces.size(); s++ )
            {
                auto& surface = *meshes.surfaces[s];
                if( surface.nb_polygons() == first_new[s] )
                {
                    continue;
                }
                std::vector< index_t > removed;
                const auto listed = removal.surfaces.find( surface.id() );
                if( listed != removal.surfaces.end() )
                {
                    removed = std::move( listed->second );
                }
                drop_rebuilt_surface_triangles( surface, first_new[s], removed );
                if( listed != removal.surfaces.end() )
                {
                    listed->second = std::move( removed );
                }
                else if( !removed.empty() )
                {
                    removal.surfaces[surface.id()] = std::move( removed );
                }
            }
        }

        void integrate_extracted_surfaces( const ModelerMeshes& meshes,
            const ComponentResolution& resolution,
            ProblematicElements& removal )
        {
            for( auto* surface : meshes.surfaces )
            {
                integrate_surface_pieces( *surface, resolution, removal.surfaces );
            }
        }

        void integrate_extracted_curves( const ModelerMeshes& meshes,
            const ComponentResolution& resolution,
            ProblematicElements& removal )
        {
            for( auto* curve : meshes.curves )
            {
                integrate_curve_piece( *curve, resolution, removal.lines );
            }
        }

        index_t append_extracted_surface( TriangulatedSurface< 3 >& surface,
            const ExtractedSurface& piece,
            ZoneSurfaceVertices& vertices )
        {
            const auto first = surface.nb_polygons();
            const auto& patch = *piece.mesh;
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            const auto resolve = [&]( index_t v ) {
                const auto background = piece.vertex_origin->value( v );
                const auto found = vertices.by_background.find( background );
                if( found != vertices.by_background.end() )
                {
                    return found->second;
                }
                auto vertex = reused_vertex( piece.component_vertices->value( v ),
                    surface, patch.point( v ), background, vertices.reused );
                if( vertex == NO_ID )
                {
                    vertex = builder->create_point( patch.point( v ) );
                }
                else
                {
                    vertices.reused.emplace( vertex, background );
                    // The solid made one vertex of points closer than the
                    // tolerance: every mesh holding it takes its point, else
                    // the meshes keep two points the model must join.
                    if( surface.point( vertex ) != patch.point( v ) )
                    {
                        builder->set_point( vertex, patch.point( v ) );
                    }
                }
                vertices.by_background.emplace( background, vertex );
                return vertex;
            };
            for( index_t p = 0; p < patch.nb_polygons(); p++ )
            {
                std::array< index_t, 3 > triangle;
                for( const local_index_t corner : { 0, 1, 2 } )
                {
                    triangle[corner] = resolve( patch.polygon_vertex( { p, corner } ) );
                }
                builder->create_triangle( triangle );
            }
            return first;
        }

        index_t append_extracted_curve( EdgedCurve< 3 >& curve, const ExtractedCurve& piece )
        {
            const auto first = curve.nb_edges();
            const auto& extracted = *piece.mesh;
            absl::InlinedVector< index_t, 64 > new_vertex( extracted.nb_vertices(), NO_ID );
            absl::flat_hash_map< index_t, index_t > reused;
            auto builder = EdgedCurveBuilder< 3 >::create( curve );
            for( index_t e = 0; e < extracted.nb_edges(); e++ )
            {
                std::array< index_t, 2 > ends;
                for( const local_index_t end : { 0, 1 } )
                {
                    const auto v = extracted.edge_vertex( { e, end } );
                    if( new_vertex[v] == NO_ID )
                    {
                        const auto background = piece.vertex_origin->value( v );
                        new_vertex[v] = reused_vertex( piece.component_vertices->value( v ),
                            curve, extracted.point( v ), background, reused );
                        if( new_vertex[v] == NO_ID )
                        {
                            new_vertex[v] = builder->create_point( extracted.point( v ) );
                        }
                        else
                        {
                            reused.emplace( new_vertex[v], background );
                            if( curve.point( new_vertex[v] ) != extracted.point( v ) )
                            {
                                builder->set_point( new_vertex[v], extracted.point( v ) );
                            }
                        }
                    }
                    ends[end] = new_vertex[v];
                }
                builder->create_edge( ends[0], ends[1] );
            }
            return first;
        }
    } // namespace internal
} // namespace orvane
