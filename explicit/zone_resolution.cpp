#include <explicit/zone_resolution.hpp>

#include <algorithm>
#include <array>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/variable_attribute.hpp>

#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/light_regular_grid.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/model/surface.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

#include <background/background_solid.hpp>
#include <background/background_solid_inserter.hpp>
#include <background/element_search.hpp>
#include <background/macro_info.hpp>

#include <explicit/background_solid_splitter.hpp>
#include <explicit/conflict_graph.hpp>
#include <explicit/curve_simplifier.hpp>
#include <explicit/modeler_metric.hpp>
#include <explicit/surface_polygon_simplifier.hpp>
#include <explicit/zone_integration.hpp>

namespace
{
    using namespace orvane;
    using Failures = absl::flat_hash_map< uuid, std::vector< index_t > >;

    /// Runs `insert` on every mesh of the list that the zone lists elements
    /// of; a run that ends with elements not inserted records them and the
    /// next mesh is still inserted.
    template < typename Mesh, typename Insert >
    Failures insert_listed( absl::Span< const std::unique_ptr< Mesh > > meshes,
        const internal::ProblematicElements::ElementLists& listed,
        const Insert& insert )
    {
        Failures failures;
        for( const auto& mesh : meshes )
        {
            const auto elements = listed.find( mesh->id() );
            if( elements == listed.end() || elements->second.empty() )
            {
                continue;
            }
            const absl::InlinedVector< index_t, 64 > buffer{
                elements->second.begin(), elements->second.end()
            };
            try
            {
                insert( *mesh, absl::MakeConstSpan( buffer ) );
            }
            catch( const internal::BackgroundInsertionException& error )
            {
                failures[mesh->id()] = error.elements();
            }
        }
        return failures;
    }

    /// How many times a zone takes in the polygons around the vertices its
    /// insertion moved.
    constexpr index_t MAX_ZONE_GROWTH = 3;

    /// Inserts, after the zone's polygons, the polygons outside the zone
    /// around each of the zone's vertices that the insertion put more than
    /// 1e-6 away from its point (onto a surface that its polygons cross a
    /// few 1e-6 from it), adding them to the zone and their failures to
    /// `failures`; their vertices are looked at in turn, a few rounds at
    /// most. The integration moves such a vertex in its surface: left
    /// out, its other polygons would move with it without being made to
    /// conform, and meet the pieces and the crossed surface in a wedge the
    /// next passes cannot resolve. Polygons of the pass's conflict graph
    /// are in another zone and left to it: two zones never replace one
    /// polygon.
    void take_in_moved_polygons( internal::BackgroundSolidInserter& inserter,
        const internal::ModelerState& state,
        internal::ProblematicElements& zone,
        Failures& failures )
    {
        for( index_t round = 0; round < MAX_ZONE_GROWTH; round++ )
        {
            bool added{ false };
            for( const auto& surface : state.surfaces )
            {
                const auto listed = zone.surfaces.find( surface->id() );
                if( listed == zone.surfaces.end() )
                {
                    continue;
                }
                auto& polygons = listed->second;
                absl::flat_hash_set< index_t > in_zone{ polygons.begin(), polygons.end() };
                const ComponentID component{ Surface< 3 >::component_type_static(),
                    surface->id() };
                const auto in_other_zone = [&state, &component]( index_t polygon ) {
                    return state.conflicts != nullptr
                           && state.conflicts->element_vertex( { component, polygon } ) != NO_ID;
                };
                absl::flat_hash_set< index_t > seen;
                std::vector< index_t > taken;
                for( const auto polygon : polygons )
                {
                    for( const auto vertex : surface->polygon_vertices( polygon ) )
                    {
                        if( !seen.insert( vertex ).second )
                        {
                            continue;
                        }
                        const auto point = inserter.inserted_point( { surface->id(), vertex } );
                        if( !point
                            || point_point_distance( point.value(), surface->point( vertex ) )
                                   <= GLOBAL_EPSILON )
                        {
                            continue;
                        }
                        for( const auto& around : surface->polygons_around_vertex( vertex ) )
                        {
                            const auto other = around.polygon_id;
                            if( in_zone.contains( other ) || in_other_zone( other ) )
                            {
                                continue;
                            }
                            in_zone.insert( other );
                            taken.push_back( other );
                        }
                    }
                }
                if( taken.empty() )
                {
                    continue;
                }
                std::sort( taken.begin(), taken.end() );
                polygons.insert( polygons.end(), taken.begin(), taken.end() );
                added = true;
                try
                {
                    inserter.insert_surface( *surface, taken );
                }
                catch( const internal::BackgroundInsertionException& error )
                {
                    auto& failed = failures[surface->id()];
                    failed.insert( failed.end(), error.elements().begin(),
                        error.elements().end() );
                }
            }
            if( !added )
            {
                break;
            }
        }
    }

    /// Groups of a surface's zone polygons that are pieces of one input
    /// polygon, joined across the edges between them.
    struct PieceGroups
    {
        /// Each polygon that is not the smallest of its group, with that
        /// smallest polygon.
        std::vector< std::pair< index_t, index_t > > joined;
        /// The surface edges the groups are joined across.
        std::vector< index_t > inner_edges;
    };

    /// Joins two listed polygons across their common edge when both were
    /// inserted and have the same non-empty "mesh_element_origin" list, and
    /// the edge does not join two vertices that another surface also has
    /// (where that surface may cross this one).
    PieceGroups piece_groups( const TriangulatedSurface< 3 >& surface,
        absl::Span< const index_t > listed,
        const std::vector< bool >& meeting,
        absl::Span< const index_t > failed )
    {
        const auto origins =
            surface.polygon_attribute_manager().find_attribute< internal::ElementOriginList >(
                internal::ELEMENT_ORIGIN_ATTRIBUTE );
        // Union-find in which every root is the smallest polygon of its group.
        absl::flat_hash_map< index_t, index_t > parent;
        for( const auto polygon : listed )
        {
            parent.emplace( polygon, polygon );
        }
        for( const auto polygon : failed )
        {
            parent.erase( polygon );
        }
        const auto root = [&parent]( index_t polygon ) {
            while( parent.at( polygon ) != polygon )
            {
                polygon = parent.at( polygon ) = parent.at( parent.at( polygon ) );
            }
            return polygon;
        };
        PieceGroups groups;
        for( const auto polygon : listed )
        {
            if( !parent.contains( polygon ) || origins->value( polygon ).empty() )
            {
                continue;
            }
            for( const local_index_t edge : { 0, 1, 2 } )
            {
                const auto adjacent = surface.polygon_adjacent( { polygon, edge } );
                if( !adjacent || *adjacent < polygon || !parent.contains( *adjacent )
                    || origins->value( *adjacent ) != origins->value( polygon ) )
                {
                    continue;
                }
                const auto vertices = surface.polygon_edge_vertices( { polygon, edge } );
                if( meeting.at( vertices[0] ) && meeting.at( vertices[1] ) )
                {
                    continue;
                }
                const auto first = root( polygon );
                const auto second = root( *adjacent );
                parent.at( std::max( first, second ) ) = std::min( first, second );
                groups.inner_edges.push_back(
                    surface.edges().edge_from_vertices( vertices ).value() );
            }
        }
        for( const auto polygon : listed )
        {
            if( parent.contains( polygon ) && root( polygon ) != polygon )
            {
                groups.joined.emplace_back( polygon, root( polygon ) );
            }
        }
        return groups;
    }

    /// Per surface uuid, the polygon that stands for each joined polygon.
    using PolygonRenaming =
        absl::flat_hash_map< uuid, absl::flat_hash_map< index_t, index_t > >;

    /// Renames, in the "init_facet_id" lists of the manager's elements,
    /// every joined polygon to the polygon that stands for it, keeping
    /// each list free of repetition and in its order.
    void rename_polygon_records( AttributeManager& manager,
        index_t nb_elements,
        const PolygonRenaming& renaming )
    {
        const auto records = manager.find_or_create_attribute< VariableAttribute,
            CompactList< MeshPolygon > >( internal::INIT_FACET_ID_ATTRIBUTE, {} );
        const auto renamed = [&renaming]( const MeshPolygon& record ) -> const index_t* {
            const auto surface = renaming.find( record.mesh_id );
            if( surface == renaming.end() )
            {
                return nullptr;
            }
            const auto found = surface->second.find( record.element );
            return found == surface->second.end() ? nullptr : &found->second;
        };
        for( index_t element = 0; element < nb_elements; element++ )
        {
            const auto& list = records->value( element );
            if( std::none_of( list.begin(), list.end(), [&renamed]( const MeshPolygon& record ) {
                    return renamed( record ) != nullptr;
                } ) )
            {
                continue;
            }
            records->modify_value( element, [&renamed]( CompactList< MeshPolygon >& list ) {
                CompactList< MeshPolygon > result;
                for( auto record : list )
                {
                    if( const auto* group = renamed( record ) )
                    {
                        record.element = *group;
                    }
                    if( std::find( result.begin(), result.end(), record ) == result.end() )
                    {
                        result.push_back( record );
                    }
                }
                list = std::move( result );
            } );
        }
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        ComponentResolution resolve_component(
            const ModelerState& state, const ProblematicElements& zone )
        {
            ModelerMetric size_field;
            for( const auto& surface : state.surfaces )
            {
                const auto polygons = zone.surfaces.find( surface->id() );
                if( polygons != zone.surfaces.end() )
                {
                    size_field.add_polygons( *surface, polygons->second );
                }
            }
            for( const auto& curve : state.curves )
            {
                const auto edges = zone.lines.find( curve->id() );
                if( edges == zone.lines.end() )
                {
                    continue;
                }
                std::vector< bool > added( curve->nb_vertices(), false );
                for( const auto edge : edges->second )
                {
                    for( const local_index_t end : { 0, 1 } )
                    {
                        const auto vertex = curve->edge_vertex( { edge, end } );
                        if( !added[vertex] )
                        {
                            added[vertex] = true;
                            size_field.add_point( curve->point( vertex ) );
                        }
                    }
                }
            }
            const auto& metric = size_field.build();
            auto tetrahedra = create_split_background_solid(
                size_field.grid()->grid_bounding_box(), metric );
            auto solid = std::make_unique< BackgroundSolid >( *tetrahedra );
            tetrahedra.reset();

            ComponentResolution result;
            // The zone with the polygons it takes in (take_in_moved_polygons).
            auto grown = zone;
            {
                BackgroundSolidInserter inserter{ *solid };
                result.left_over.surfaces =
                    insert_component_surfaces( inserter, state, grown );
                take_in_moved_polygons( inserter, state, grown, result.left_over.surfaces );
                result.left_over.lines = insert_component_curves( inserter, state, grown );
            }
            // Only the insertion searches the solid: its search snapshot
            // (the corners of every tetrahedron and a box tree over them)
            // would otherwise stay beside the extracted patches.
            ElementSearchBuilder< TetrahedralSolid< 3 > >{ *solid }.release_element_search();
            result.joined_polygons =
                join_input_polygon_pieces( *solid, state, grown, result.left_over );
            result.extracted = extract_meshes( *solid, state );
            result.status = zone_status( result.left_over, grown );
            // Surfaces meeting at a grazing angle meet on triangles both
            // hold, bounded by points the solid made where they meet. The
            // simplification may take such a point away together with the
            // triangles the surfaces shared (its provenance is also that of
            // an input vertex beside it): each surface then stretches a
            // triangle of its own over their place, and those lie against
            // each other within 1e-6 again. Where that brings back the very
            // triangles the zone was made of, the zone comes back in the next
            // pass; usually the edits of other zones around it change it
            // then. When it comes back unchanged and gives itself back once
            // more, it would do so pass after pass: its pieces are extracted
            // again, keeping the points where the surfaces meet.
            if( result.status == 2 && gives_back_zone( result.extracted, state, grown ) )
            {
                auto triangles = zone_triangles( state, grown );
                if( state.given_back != nullptr && state.given_back->contains( triangles ) )
                {
                    result.extracted = extract_meshes(
                        *solid, state, SurfacePolygonSimplifier::Contacts::kept );
                }
                else
                {
                    result.given_back = std::move( triangles );
                }
            }
            return result;
        }

        JoinedPolygons join_input_polygon_pieces( BackgroundSolid& solid,
            const ModelerState& state,
            const ProblematicElements& zone,
            const ProblematicElements& left_over )
        {
            JoinedPolygons joined;
            PolygonRenaming renaming;
            for( const auto& surface : state.surfaces )
            {
                const auto listed = zone.surfaces.find( surface->id() );
                if( listed == zone.surfaces.end() || state.meeting_vertices == nullptr
                    || !state.meeting_vertices->contains( surface->id() )
                    || !surface->polygon_attribute_manager().attribute_exists(
                        ELEMENT_ORIGIN_ATTRIBUTE ) )
                {
                    continue;
                }
                const auto failed = left_over.surfaces.find( surface->id() );
                const auto groups = piece_groups( *surface, listed->second,
                    state.meeting_vertices->at( surface->id() ),
                    failed == left_over.surfaces.end() ? absl::Span< const index_t >{}
                                                       : absl::MakeConstSpan( failed->second ) );
                if( groups.joined.empty() )
                {
                    continue;
                }
                BackgroundSolidBuilder{ solid }.remove_edge_records(
                    surface->id(), groups.inner_edges );
                auto& renamed = renaming[surface->id()];
                for( const auto& [polygon, group] : groups.joined )
                {
                    renamed.emplace( polygon, group );
                }
                joined.emplace( surface->id(), std::move( groups.joined ) );
            }
            if( !renaming.empty() )
            {
                rename_polygon_records( solid.facets().facet_attribute_manager(),
                    solid.facets().nb_facets(), renaming );
                rename_polygon_records(
                    solid.vertex_attribute_manager(), solid.nb_vertices(), renaming );
            }
            return joined;
        }

        absl::flat_hash_map< uuid, std::vector< index_t > > insert_component_surfaces(
            BackgroundSolidInserter& inserter,
            const ModelerState& state,
            const ProblematicElements& zone )
        {
            return insert_listed( state.surfaces, zone.surfaces,
                [&inserter]( const TriangulatedSurface< 3 >& surface,
                    absl::Span< const index_t > polygons ) {
                    inserter.insert_surface( surface, polygons );
                } );
        }

        absl::flat_hash_map< uuid, std::vector< index_t > > insert_component_curves(
            BackgroundSolidInserter& inserter,
            const ModelerState& state,
            const ProblematicElements& zone )
        {
            return insert_listed( state.curves, zone.lines,
                [&inserter]( const EdgedCurve< 3 >& curve,
                    absl::Span< const index_t > edges ) {
                    inserter.insert_curve( curve, edges );
                } );
        }

        ZoneTriangles zone_triangles( const ModelerState& state, const ProblematicElements& zone )
        {
            ZoneTriangles triangles;
            for( index_t s = 0; s < state.surfaces.size(); s++ )
            {
                const auto& surface = *state.surfaces[s];
                const auto listed = zone.surfaces.find( surface.id() );
                if( listed == zone.surfaces.end() )
                {
                    continue;
                }
                for( const auto polygon : listed->second )
                {
                    std::array< Point< 3 >, 3 > corners;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        corners[v] = surface.point( surface.polygon_vertex( { polygon, v } ) );
                    }
                    std::sort( corners.begin(), corners.end() );
                    std::array< double, 10 > triangle;
                    triangle[0] = s;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        for( const local_index_t c : { 0, 1, 2 } )
                        {
                            triangle[1 + 3 * v + c] = corners[v].value( c );
                        }
                    }
                    triangles.push_back( triangle );
                }
            }
            std::sort( triangles.begin(), triangles.end() );
            return triangles;
        }

        bool gives_back_zone( const ExtractedMeshes& extracted,
            const ModelerState& state,
            const ProblematicElements& zone )
        {
            using Corners = std::array< Point< 3 >, 3 >;
            const auto sorted = []( Corners corners ) {
                std::sort( corners.begin(), corners.end() );
                return corners;
            };
            bool compared{ false };
            for( const auto& surface : state.surfaces )
            {
                const auto listed = zone.surfaces.find( surface->id() );
                const auto pieces = extracted.surfaces.find( surface->id() );
                const auto nb_listed =
                    listed == zone.surfaces.end() ? std::size_t{ 0 } : listed->second.size();
                const auto nb_pieces =
                    pieces == extracted.surfaces.end() ? std::size_t{ 0 } : pieces->second.size();
                if( nb_listed == 0 && nb_pieces == 0 )
                {
                    continue;
                }
                if( nb_listed == 0 || nb_pieces == 0 )
                {
                    return false;
                }
                std::vector< Corners > before;
                for( const auto polygon : listed->second )
                {
                    Corners corners;
                    for( const local_index_t v : { 0, 1, 2 } )
                    {
                        corners[v] = surface->point( surface->polygon_vertex( { polygon, v } ) );
                    }
                    before.push_back( sorted( corners ) );
                }
                std::vector< Corners > after;
                for( const auto& [polygon, piece] : pieces->second )
                {
                    const auto& mesh = *piece.mesh;
                    for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                    {
                        Corners corners;
                        for( const local_index_t v : { 0, 1, 2 } )
                        {
                            corners[v] = mesh.point( mesh.polygon_vertex( { p, v } ) );
                        }
                        after.push_back( sorted( corners ) );
                    }
                }
                std::sort( before.begin(), before.end() );
                std::sort( after.begin(), after.end() );
                if( before != after )
                {
                    return false;
                }
                compared = true;
            }
            return compared;
        }

        ExtractedMeshes extract_meshes( const BackgroundSolid& solid,
            const ModelerState& state,
            SurfacePolygonSimplifier::Contacts contacts )
        {
            MeshesExtracterfromBackgroundSolid extracter{ solid, state.point_sets,
                state.curves, state.surfaces };
            extracter.extract_points();
            extracter.extract_curves();
            extracter.extract_surfaces();
            // Curves are independent of each other: simplify them in list
            // order rather than in hash order.
            auto& extracted = extracter.extracted_meshes();
            for( const auto& curve : state.curves )
            {
                const auto piece = extracted.curves.find( curve->id() );
                if( piece != extracted.curves.end() )
                {
                    CurveSimplifier::apply( extracter, piece->second );
                }
            }
            SurfacePolygonSimplifier::apply( extracter, contacts );
            auto meshes = extracter.take_extracted_meshes();
            release_simplification_state( meshes );
            return meshes;
        }
    } // namespace internal
} // namespace orvane
