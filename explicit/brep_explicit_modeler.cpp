#include <explicit/brep_explicit_modeler.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/types/span.h>

#include <openorvane/basic/algorithm.hpp>
#include <openorvane/basic/async.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/graph_identifier.hpp>
#include <openorvane/mesh/surface_mesh_merger.hpp>
#include <openorvane/mesh/point_set.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/surface.hpp>

#include <conversion/model_builder_from_meshes.hpp>
#include <core_support/free_memory.hpp>
#include <core_support/located_failure.hpp>

#include <explicit/close_sheet_snap.hpp>
#include <explicit/conflict_finder.hpp>
#include <explicit/modeler_meshes.hpp>
#include <explicit/zone_integration.hpp>
#include <explicit/zone_resolution.hpp>

namespace
{
    using namespace orvane;
    using Origins = internal::ElementOriginList;

    constexpr const char* ORIGIN_ATTRIBUTE = "mesh_element_origin";

    void check_surface( const TriangulatedSurface< 3 >& surface )
    {
        for( index_t vertex = 0; vertex < surface.nb_vertices(); vertex++ )
        {
            const auto& point = surface.point( vertex );
            for( const auto axis : { 0, 1, 2 } )
            {
                if( !std::isfinite( point.value( axis ) ) )
                {
                    throw OpenOrvaneException{ "[BRepExplicitModeler::add_"
                                               "triangulated_surface] Surface ",
                        surface.id().string(), " has a non-finite coordinate at vertex ",
                        vertex };
                }
            }
        }
        for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
        {
            const auto vertices = surface.polygon_vertices( polygon );
            if( vertices.size() != 3 || vertices[0] == vertices[1]
                || vertices[1] == vertices[2] || vertices[0] == vertices[2] )
            {
                throw OpenOrvaneException{ "[BRepExplicitModeler::add_"
                                           "triangulated_surface] Surface ",
                    surface.id().string(), " has a degenerate triangle ", polygon,
                    " (repeated vertices)" };
            }
        }
    }

    /// Rethrows the exception in flight located on the zone's first element:
    /// its mesh and, for a polygon, the polygon's barycenter.
    [[noreturn]] void rethrow_located_zone( const internal::ModelerMeshes& meshes,
        const internal::ConflictGraph& graph,
        absl::Span< const index_t > vertices )
    {
        if( vertices.empty() )
        {
            throw;
        }
        const auto& element = graph.element( vertices.front() );
        const auto& mesh = element.component_id.id();
        std::optional< Point< 3 > > point;
        if( element.component_id.type().get() == "Surface" )
        {
            for( const auto* surface : meshes.surfaces )
            {
                if( surface->id() == mesh && element.element < surface->nb_polygons() )
                {
                    point = surface->polygon_barycenter( element.element );
                }
            }
        }
        internal::rethrow_located( mesh, std::move( point ) );
    }

    using ElementLists = internal::ProblematicElements::ElementLists;

    /// Appends the input elements of one current element, each once per
    /// mesh.
    void add_origins( ElementLists& lists,
        absl::flat_hash_map< uuid, absl::flat_hash_set< index_t > >& seen,
        const uuid& mesh,
        const Origins& origins )
    {
        for( const auto origin : origins )
        {
            if( seen[mesh].insert( origin ).second )
            {
                lists[mesh].push_back( origin );
            }
        }
    }

    /// The input elements (indices of the meshes as they were added) of the
    /// graph's elements, in graph vertex order. A graph without vertex
    /// stands for polygons the merge of the surfaces drops: those are
    /// listed.
    internal::ProblematicElements remaining_input_elements(
        const internal::ModelerMeshes& meshes, const internal::ConflictGraph& graph )
    {
        absl::flat_hash_map< uuid, const TriangulatedSurface< 3 >* > surfaces;
        for( const auto* surface : meshes.surfaces )
        {
            surfaces.emplace( surface->id(), surface );
        }
        absl::flat_hash_map< uuid, const EdgedCurve< 3 >* > curves;
        for( const auto* curve : meshes.curves )
        {
            curves.emplace( curve->id(), curve );
        }
        internal::ProblematicElements result;
        absl::flat_hash_map< uuid, absl::flat_hash_set< index_t > > seen_polygons;
        absl::flat_hash_map< uuid, absl::flat_hash_set< index_t > > seen_edges;
        absl::flat_hash_map< uuid, absl::flat_hash_set< index_t > > seen_vertices;
        for( index_t vertex = 0; vertex < graph.graph().nb_vertices(); vertex++ )
        {
            const auto& element = graph.element( vertex );
            const auto& mesh = element.component_id.id();
            const auto& type = element.component_id.type().get();
            if( type == "Surface" )
            {
                const auto origins =
                    surfaces.at( mesh )->polygon_attribute_manager().find_attribute< Origins >(
                        ORIGIN_ATTRIBUTE );
                add_origins( result.surfaces, seen_polygons, mesh,
                    origins->value( element.element ) );
            }
            else if( type == "Line" )
            {
                const auto origins =
                    curves.at( mesh )->edge_attribute_manager().find_attribute< Origins >(
                        ORIGIN_ATTRIBUTE );
                add_origins(
                    result.lines, seen_edges, mesh, origins->value( element.element ) );
            }
            else
            {
                add_origins( result.corners, seen_vertices, mesh, Origins{ element.element } );
            }
        }
        if( graph.graph().nb_vertices() > 0 || meshes.surfaces.empty() )
        {
            return result;
        }
        std::vector< const SurfaceMesh< 3 >* > inputs{ meshes.surfaces.begin(),
            meshes.surfaces.end() };
        const detail::SurfaceMeshMerger< 3 > merger{ inputs, GLOBAL_EPSILON };
        for( index_t s = 0; s < inputs.size(); s++ )
        {
            const auto* surface = meshes.surfaces[s];
            const auto origins =
                surface->polygon_attribute_manager().find_attribute< Origins >(
                    ORIGIN_ATTRIBUTE );
            for( index_t polygon = 0; polygon < surface->nb_polygons(); polygon++ )
            {
                if( merger.polygon_in_merged( s, polygon ) == NO_ID )
                {
                    add_origins( result.surfaces, seen_polygons, surface->id(),
                        origins->value( polygon ) );
                }
            }
        }
        return result;
    }

    /// Whether the surface is no wider than the 1e-6 tolerance: twice its
    /// area is at most 1e-6 times the length of its border (its mean
    /// width: a strip's width, half a needle's). Its border lies on the
    /// model's lines, and any remeshing of them draws its sides onto each
    /// other, flattening the surface to nothing.
    bool is_thinner_than_tolerance( const SurfaceMesh< 3 >& mesh )
    {
        double area{ 0. };
        double border{ 0. };
        for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
        {
            const auto vertices = mesh.polygon_vertices( polygon );
            area += triangle_area( Triangle< 3 >{ mesh.point( vertices[0] ),
                mesh.point( vertices[1] ), mesh.point( vertices[2] ) } );
            for( const local_index_t edge : { 0, 1, 2 } )
            {
                if( mesh.is_edge_on_border( { polygon, edge } ) )
                {
                    const auto ends = mesh.polygon_edge_vertices( { polygon, edge } );
                    border += point_point_distance(
                        mesh.point( ends[0] ), mesh.point( ends[1] ) );
                }
            }
        }
        return border > 0. && 2. * area <= GLOBAL_EPSILON * border;
    }

    bool has_surface_thinner_than_tolerance( const BRep& model )
    {
        for( const auto& surface : model.surfaces() )
        {
            if( is_thinner_than_tolerance( surface.mesh() ) )
            {
                return true;
            }
        }
        return false;
    }

    /// Copies the elements the mapping knows (as inputs) into `known`.
    void keep_mapped(
        const ElementLists& lists, const ElementsMapping& mapping, ElementLists& known )
    {
        for( const auto& [mesh, elements] : lists )
        {
            for( const auto element : elements )
            {
                if( mapping.has_mapping_input( MeshElement{ mesh, element } ) )
                {
                    known[mesh].push_back( element );
                }
            }
        }
    }

    /// Rekeys one element mapping from current element indices to the
    /// indices of the meshes as they were added.
    template < typename Mesh, typename Manager >
    void rekey_by_input_elements(
        ElementsMapping& mapping, const std::vector< Mesh* >& meshes, const Manager& manager )
    {
        absl::flat_hash_map< uuid, std::shared_ptr< ReadOnlyAttribute< Origins > > >
            origins;
        for( const auto* mesh : meshes )
        {
            origins.emplace(
                mesh->id(), manager( *mesh ).template find_attribute< Origins >(
                                ORIGIN_ATTRIBUTE ) );
        }
        // The rekeyed pairs are listed first and the old tables freed
        // before the new ones are filled, so the two mappings never
        // coexist; map_all keeps the order of each element's list.
        std::vector< std::pair< MeshElement, MeshElement > > pairs;
        for( const auto& input : detail::sorted_keys( mapping.in2out() ) )
        {
            const auto& outputs = mapping.in2out().at( input );
            const auto& attribute = origins.at( input.mesh_id );
            for( const auto origin : attribute->value( input.element ) )
            {
                for( const auto& output : outputs )
                {
                    pairs.emplace_back( MeshElement{ input.mesh_id, origin }, output );
                }
            }
        }
        mapping = ElementsMapping{};
        mapping.map_all( pairs );
    }

    /// Takes the polygon origins out of the surfaces while it lives and
    /// puts them back, unchanged, when it ends: a model built from the
    /// surfaces meanwhile does not copy them onto its own polygons.
    class PolygonOriginsSetAside
    {
    public:
        explicit PolygonOriginsSetAside( absl::Span< TriangulatedSurface< 3 >* const > surfaces )
        {
            for( const auto* surface : surfaces )
            {
                auto& manager = surface->polygon_attribute_manager();
                if( auto origins = manager.find_attribute_base( ORIGIN_ATTRIBUTE ) )
                {
                    manager.delete_attribute( ORIGIN_ATTRIBUTE );
                    set_aside_.emplace_back( &manager, std::move( origins ) );
                }
            }
        }

        PolygonOriginsSetAside( const PolygonOriginsSetAside& ) = delete;
        PolygonOriginsSetAside& operator=( const PolygonOriginsSetAside& ) = delete;

        ~PolygonOriginsSetAside()
        {
            // Registered again at the element count they have: nothing is
            // resized or copied.
            for( auto& [manager, origins] : set_aside_ )
            {
                manager->register_attribute( std::move( origins ), ORIGIN_ATTRIBUTE );
            }
        }

    private:
        std::vector< std::pair< AttributeManager*, std::shared_ptr< AttributeBase > > >
            set_aside_;
    };

    /// Rekeys the line and surface element mappings of a model built from
    /// the current meshes by the elements of the meshes as they were added;
    /// the corner, vertex and component mappings stay as they are.
    void set_element_mappings(
        ModelMappings& mappings, const internal::ModelerMeshes& meshes )
    {
        rekey_by_input_elements( mappings.mesh_elements_mapping.lines, meshes.curves,
            []( const EdgedCurve< 3 >& curve ) -> AttributeManager& {
                return curve.edge_attribute_manager();
            } );
        rekey_by_input_elements( mappings.mesh_elements_mapping.surfaces,
            meshes.surfaces,
            []( const TriangulatedSurface< 3 >& surface ) -> AttributeManager& {
                return surface.polygon_attribute_manager();
            } );
    }
} // namespace

namespace orvane
{
    class BRepExplicitModeler::Impl
    {
        /// The triangles of the polygons one zone failed to insert, and the
        /// zone's element count.
        struct FailedTriangles
        {
            internal::ZoneTriangles triangles;
            int zone_size{ 0 };
            /// Whether the zone was left as it was.
            bool kept{ false };
            /// The triangles of all of the zone's polygons, when it was
            /// left as it was.
            internal::ZoneTriangles zone;
        };

        struct BeforePasses;

        /// How the passes ended.
        enum struct Passes
        {
            /// A search found nothing.
            resolved,
            /// A pass inserted none of its zones' elements while conflicts
            /// remain, or conflicts remain after MAX_PASSES passes.
            failed,
            /// A zone was left as it was: its conflicts stay unless other
            /// zones' pieces happen to change it.
            stuck
        };

        /// The passes in which one triangle failed to be inserted.
        struct FailureHistory
        {
            index_t nb_failures{ 0 };
            /// The element count of the zone of the last failure.
            int zone_size{ 0 };
            /// Whether each failure was in a larger zone than the one before.
            bool growing{ true };
            /// Whether a zone it failed in was left as it was.
            bool kept{ false };
        };

    public:
        explicit Impl( const BoundingBox< 3 >& box )
            : box_( box ), resolver_( &internal::resolve_component )
        {
        }

        ~Impl()
        {
            point_sets_.clear();
            curves_.clear();
            surfaces_.clear();
        }

        void add_triangulated_surface( const TriangulatedSurface< 3 >& surface )
        {
            for( const auto& stored : surfaces_ )
            {
                if( stored->id() == surface.id() )
                {
                    throw OpenOrvaneException{ "[BRepExplicitModeler::add_triangulated_"
                                               "surface] A surface with uuid ",
                        surface.id().string(), " is already stored" };
                }
            }
            check_surface( surface );
            surfaces_.push_back( prepared_clone( surface ) );
        }

        /// The copy of an added surface the passes work on: the host's id
        /// and name, its own adjacencies, each polygon its own origin.
        static std::unique_ptr< TriangulatedSurface< 3 > > prepared_clone(
            const TriangulatedSurface< 3 >& surface )
        {
            auto clone = surface.clone();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *clone );
            IdentifierBuilder identifier{ *clone };
            identifier.set_id( surface.id() );
            // The name too, so that messages can name the host's surface.
            identifier.set_name( surface.name() );
            for( index_t polygon = 0; polygon < clone->nb_polygons(); polygon++ )
            {
                for( const local_index_t edge : { 0, 1, 2 } )
                {
                    builder->unset_polygon_adjacent( { polygon, edge } );
                }
            }
            builder->compute_polygon_adjacencies();
            auto origin = clone->polygon_attribute_manager()
                              .find_or_create_attribute< VariableAttribute, Origins >(
                                  ORIGIN_ATTRIBUTE, Origins{} );
            for( index_t polygon = 0; polygon < surface.nb_polygons(); polygon++ )
            {
                origin->set_value( polygon, Origins{ polygon } );
            }
            builder.reset();
            return clone;
        }

        std::pair< BRep, ModelMappings > build( const internal::StageObserver& observer,
            detail::SurfaceMappings surface_mappings )
        {
            Logger::log_trace( "[ExplicitModeler3D::build with local strategy]" );
            internal::StageClock clock{ observer };
            const auto meshes = current_meshes();
            // Each search remembers the triangles it found in no conflict,
            // so that the next one tests only the pairs edits can change.
            internal::ConflictSearchMemory memory;
            // The search that finds nothing hands over its merge of the
            // surfaces, which the model build of the same meshes starts from.
            std::optional< detail::SurfaceMerge > merge;
            clear_pass_records();
            auto graph = internal::find_conflicts( meshes, memory, merge );
            // The meshes as they were before any pass, for the one retry of
            // a build that fails (see retry_with_close_sheets_snapped).
            BeforePasses before_passes;
            before_passes.to_save = graph.has_value();
            while( true )
            {
                const auto passes =
                    resolve_all_conflicts( meshes, graph, memory, merge, before_passes );
                if( passes != Passes::resolved )
                {
                    if( retry_with_close_sheets_snapped( before_passes ) )
                    {
                        memory = {};
                        graph = internal::find_conflicts( meshes, memory, merge );
                        continue;
                    }
                    // Nothing to snap: the meshes, the records and the pass
                    // count are as the passes left them, and they go on.
                    if( passes == Passes::stuck )
                    {
                        continue;
                    }
                    throw_remaining( meshes, **graph );
                }
                memory = {};
                // Only the zones' insertions read the surfaces' edge tables
                // (made by the passes): the model building has no use
                // for them.
                for( auto* surface : meshes.surfaces )
                {
                    TriangulatedSurfaceBuilder< 3 >::create( *surface )->disable_edges();
                }
                // The last search and the zones before it leave free pages
                // in the arenas of the pool's threads, where the model
                // building's tasks would not reuse them.
                internal::release_free_memory_of_pool();
                clock.lap( "explicit modeling" );
                auto [model, mappings] =
                    build_model( meshes, surface_mappings, std::move( merge ) );
                clock.lap( "model building" );
                if( has_surface_thinner_than_tolerance( model ) )
                {
                    if( retry_with_close_sheets_snapped( before_passes ) )
                    {
                        graph = internal::find_conflicts( meshes, memory, merge );
                        continue;
                    }
                    throw_thin_surfaces( meshes );
                }
                Logger::log_info( "[BRepExplicitModeler::build] Generation of a conformal "
                                  "BRep from input meshes done" );
                return { std::move( model ), std::move( mappings ) };
            }
        }

        void release_surfaces()
        {
            point_sets_ = decltype( point_sets_ ){};
            curves_ = decltype( curves_ ){};
            surfaces_ = decltype( surfaces_ ){};
        }

        void set_zone_resolver( ZoneResolver resolver )
        {
            resolver_ = std::move( resolver );
        }

        const BoundingBox< 3 >& bounding_box() const
        {
            return box_;
        }

        std::vector< const TriangulatedSurface< 3 >* > surfaces() const
        {
            std::vector< const TriangulatedSurface< 3 >* > result;
            for( const auto& surface : surfaces_ )
            {
                result.push_back( surface.get() );
            }
            return result;
        }

    private:
        internal::ModelerMeshes current_meshes() const
        {
            return internal::borrowed_meshes( surfaces_, curves_, point_sets_ );
        }

        void clear_pass_records()
        {
            given_back_.clear();
            failed_triangles_.clear();
            kept_zones_.clear();
            nb_passes_ = 0;
            stuck_ = false;
        }

        /// The passes: each resolves the zones of the graph, then searches
        /// the meshes again, until a search finds nothing (resolved). The
        /// graph holds the conflicts left when a pass inserts none of its
        /// zones' elements while conflicts remain, or conflicts remain after
        /// MAX_PASSES passes since the records were cleared (failed); with
        /// `stop_when_stuck`, also after a pass that left a zone as it was
        /// while conflicts remain (stuck). Called again, the passes go on
        /// from where they stopped.
        Passes resolve_all_conflicts( const internal::ModelerMeshes& meshes,
            std::optional< std::unique_ptr< internal::ConflictGraph > >& graph,
            internal::ConflictSearchMemory& memory,
            std::optional< detail::SurfaceMerge >& merge,
            BeforePasses& before_passes )
        {
            // Passes that are stuck stop for the retry while it is still to
            // come; without it they go on.
            const auto stop_when_stuck = before_passes.retry_to_come();
            while( graph )
            {
                if( nb_passes_ == BRepExplicitModeler::MAX_PASSES )
                {
                    return Passes::failed;
                }
                nb_passes_++;
                // The search's tables are freed in the arenas of the threads
                // that made them; the zones, run on other threads, cannot
                // reuse those pages, which would stay resident beside them.
                // On one thread the zones reuse them: handing them back
                // would only cost the trim and the faults that take them
                // again.
                internal::release_free_memory_of_pool();
                const auto status = resolve_conflicts( meshes, **graph, before_passes );
                // The zones' solids leave most of the heap free, on any
                // number of threads: the search keeps its large arrays in
                // blocks mapped on their own, outside the heap, so that
                // even on one thread it would add them to those free pages
                // instead of reusing them (the peak of the whole build was
                // there).
                internal::release_free_memory();
                if( status == 2 )
                {
                    Logger::log_info( "[BRepExplicitModeler::build] All problematic "
                                      "mesh elements have been found." );
                }
                // Even after a pass that resolved every zone the meshes are
                // searched again: an element counts as inserted without its
                // conflicts being gone, and the deletions may leave new ones.
                graph = internal::find_conflicts( meshes, memory, merge );
                if( status == 0 && graph )
                {
                    return Passes::failed;
                }
                if( stuck_ && stop_when_stuck && graph )
                {
                    return Passes::stuck;
                }
            }
            return Passes::resolved;
        }

        /// Copies of the meshes the passes edit: a zone's integration
        /// replaces polygons of surfaces and edges of curves alike.
        /// The surfaces are kept as their points and triangles only (a
        /// third of a whole copy, which would add to the peak of every
        /// build with conflicts) and made whole again if ever needed.
        struct MeshesBeforePasses
        {
            /// An added surface as the passes first see it.
            struct SurfaceGeometry
            {
                uuid id;
                std::string name;
                std::vector< Point< 3 > > points;
                std::vector< std::array< index_t, 3 > > triangles;
            };

            explicit MeshesBeforePasses( const internal::ModelerMeshes& meshes )
                : surface_geometries( meshes.surfaces.size() )
            {
                // Each surface is copied into its own slot, side by side.
                std::vector< async::Task< void > > copies;
                copies.reserve( meshes.surfaces.size() );
                for( index_t s = 0; s < meshes.surfaces.size(); s++ )
                {
                    copies.push_back( async::spawn( [surface = meshes.surfaces[s],
                                                        &geometry = surface_geometries[s]] {
                        copy_geometry( *surface, geometry );
                    } ) );
                }
                async::wait_all( copies );
                for( const auto* curve : meshes.curves )
                {
                    curves.push_back( curve->clone() );
                }
                for( const auto* points : meshes.point_sets )
                {
                    point_sets.push_back( points->clone() );
                }
            }

            static void copy_geometry(
                const TriangulatedSurface< 3 >& surface, SurfaceGeometry& geometry )
            {
                geometry.id = surface.id();
                geometry.name = std::string{ surface.name() };
                geometry.points.reserve( surface.nb_vertices() );
                for( index_t v = 0; v < surface.nb_vertices(); v++ )
                {
                    geometry.points.push_back( surface.point( v ) );
                }
                geometry.triangles.reserve( surface.nb_polygons() );
                for( index_t p = 0; p < surface.nb_polygons(); p++ )
                {
                    const auto vertices = surface.polygon_vertices( p );
                    geometry.triangles.push_back( { vertices[0], vertices[1], vertices[2] } );
                }
            }

            /// Makes the surfaces whole again, as add_triangulated_surface
            /// made them.
            void restore_surfaces()
            {
                for( const auto& geometry : surface_geometries )
                {
                    auto surface = TriangulatedSurface< 3 >::create();
                    {
                        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *surface );
                        for( const auto& point : geometry.points )
                        {
                            builder->create_point( point );
                        }
                        for( const auto& triangle : geometry.triangles )
                        {
                            builder->create_triangle( triangle );
                        }
                        IdentifierBuilder identifier{ *surface };
                        identifier.set_id( geometry.id );
                        identifier.set_name( geometry.name );
                    }
                    surfaces.push_back( prepared_clone( *surface ) );
                }
                surface_geometries = {};
            }

            internal::ModelerMeshes meshes() const
            {
                return internal::borrowed_meshes( surfaces, curves, point_sets );
            }

            std::vector< SurfaceGeometry > surface_geometries;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves;
            std::vector< std::unique_ptr< PointSet< 3 > > > point_sets;
        };

        /// The meshes as they were before the passes of a build that found
        /// conflicts, kept for its one retry. The first pass saves them once
        /// its zones have ended, before it edits the meshes, so that the
        /// copy does not stand beside the zones' solids.
        struct BeforePasses
        {
            /// Whether the next pass is to save them.
            bool to_save{ false };
            std::optional< MeshesBeforePasses > saved;

            [[nodiscard]] bool retry_to_come() const
            {
                return to_save || saved.has_value();
            }
        };

        /// The last resort of a build that fails. Two surfaces that pass a
        /// little over 1e-6 from each other (close sheets crossing at a
        /// grazing angle) are neither apart enough for a zone's insertion
        /// to keep them apart nor close enough for it to merge them: their
        /// zones fail pass after pass, or leave strips narrower than 1e-6.
        /// Once the passes have shredded such places into pieces of the
        /// tolerance's size there is no mending them; the meshes as they
        /// were before the passes are mended instead: the vertices of their
        /// conflicts that lie that little way off another surface are moved
        /// onto it (internal::snap_close_sheets). When that moves some
        /// vertex, the stored meshes are put back, in place, as they were
        /// before the passes with those moves, the records of the failed
        /// passes are dropped, and true is returned for the passes to start
        /// over, with a budget of their own. Done once: `before_passes` is
        /// emptied.
        bool retry_with_close_sheets_snapped( BeforePasses& before_passes )
        {
            if( !before_passes.saved )
            {
                return false;
            }
            auto saved = std::move( *before_passes.saved );
            before_passes.saved.reset();
            before_passes.to_save = false;
            saved.restore_surfaces();
            const auto earlier = saved.meshes();
            const auto conflicts = internal::find_conflicts( earlier );
            if( !conflicts || internal::snap_close_sheets( earlier, **conflicts ) == 0 )
            {
                return false;
            }
            Logger::log_info( "[BRepExplicitModeler::build] Conflicts remain: surfaces "
                              "passing a little over 1e-6 from each other are brought "
                              "together and the conflicts resolved again" );
            for( index_t s = 0; s < saved.surfaces.size(); s++ )
            {
                TriangulatedSurfaceBuilder< 3 >::create( *surfaces_[s] )
                    ->copy( *saved.surfaces[s] );
            }
            for( index_t c = 0; c < saved.curves.size(); c++ )
            {
                EdgedCurveBuilder< 3 >::create( *curves_[c] )->copy( *saved.curves[c] );
            }
            for( index_t p = 0; p < saved.point_sets.size(); p++ )
            {
                PointSetBuilder< 3 >::create( *point_sets_[p] )->copy( *saved.point_sets[p] );
            }
            clear_pass_records();
            return true;
        }

        /// One pass: every zone of the graph resolved in its own task, then
        /// integrated in zone order; returns the pass status.
        int resolve_conflicts( const internal::ModelerMeshes& meshes,
            const internal::ConflictGraph& graph,
            BeforePasses& before_passes )
        {
            // The insertion enables the edges of the surfaces it is given;
            // doing it here first leaves the zone tasks to read the
            // surfaces only, however many zones share one. Each table is
            // made from its own surface: they are made side by side.
            std::vector< async::Task< void > > enabling;
            enabling.reserve( meshes.surfaces.size() );
            for( auto* surface : meshes.surfaces )
            {
                enabling.push_back( async::spawn( [surface] { surface->enable_edges(); } ) );
            }
            async::wait_all( enabling );
            detail::GraphIdentifier identifier{ graph.graph() };
            identifier.identify_vertices();
            const internal::ModelerState state{ surfaces_, curves_, point_sets_,
                &graph.meeting_vertices(), &given_back_, &graph };
            const auto& components = identifier.identified_connected_vertices();
            // Each zone task writes its own slots; the sets are read by the
            // tasks and only grow once they have all ended.
            std::vector< internal::ZoneTriangles > given_back( components.size() );
            std::vector< FailedTriangles > failed( components.size() );
            std::vector< async::Task< internal::ComponentResolution > > zones;
            for( index_t k = 0; k < components.size(); k++ )
            {
                zones.push_back( async::spawn(
                    [this, &meshes, &state, &graph, &vertices = components[k],
                        &slot = given_back[k], &failed_slot = failed[k]] {
                        try
                        {
                            const auto zone = graph.component_elements( vertices );
                            // A zone left as it was that comes back unchanged
                            // would only fail the same way again.
                            if( !kept_zones_.empty()
                                && kept_zones_.contains( internal::zone_triangles( state, zone ) ) )
                            {
                                return unchanged_zone();
                            }
                            auto resolution = resolver_( state, zone );
                            // The zone's solid is gone: its pages lie free in
                            // the arena of this task's thread, which the
                            // zones still running on other threads cannot
                            // reuse.
                            internal::release_free_memory_of_pool();
                            slot = resolution.given_back;
                            failed_slot.triangles =
                                internal::zone_triangles( state, resolution.left_over );
                            failed_slot.zone_size = zone.count();
                            // The polygons a zone fails to insert stay as they
                            // are, while the pieces of those it inserts around
                            // them are finer and still meet them: the next
                            // pass finds the same place again, as a larger
                            // zone. A polygon may still go in then; but one
                            // that keeps failing while its zone grows pass
                            // after pass would only grow it further: such a
                            // zone is left as it is.
                            if( resolution.status == 1 && keeps_growing( failed_slot ) )
                            {
                                internal::keep_zone_unchanged( resolution );
                                failed_slot.kept = true;
                                failed_slot.zone = internal::zone_triangles( state, zone );
                            }
                            return resolution;
                        }
                        catch( ... )
                        {
                            rethrow_located_zone( meshes, graph, vertices );
                        }
                    } ) );
            }
            if( before_passes.to_save )
            {
                // The zones only read the meshes: once they have ended, the
                // meshes are still as they were before the passes, and their
                // solids are gone.
                for( auto& zone : zones )
                {
                    zone.wait();
                }
                before_passes.saved.emplace( meshes );
                before_passes.to_save = false;
            }
            const auto status = internal::merge_component_results( meshes, zones );
            for( auto& triangles : given_back )
            {
                if( !triangles.empty() )
                {
                    given_back_.insert( std::move( triangles ) );
                }
            }
            for( auto& zone : failed )
            {
                stuck_ = stuck_ || zone.kept;
                if( zone.kept )
                {
                    kept_zones_.insert( std::move( zone.zone ) );
                }
                for( const auto& triangle : zone.triangles )
                {
                    auto& history = failed_triangles_[triangle];
                    history.growing = history.nb_failures == 0
                                      || ( history.growing && zone.zone_size > history.zone_size );
                    history.nb_failures++;
                    history.zone_size = zone.zone_size;
                    history.kept = history.kept || zone.kept;
                }
            }
            return status;
        }

        /// The resolution of a zone left as it is: no piece (an empty entry
        /// per current surface and curve), status 0.
        internal::ComponentResolution unchanged_zone() const
        {
            internal::ComponentResolution resolution;
            for( const auto& surface : surfaces_ )
            {
                resolution.extracted.surfaces[surface->id()];
            }
            for( const auto& curve : curves_ )
            {
                resolution.extracted.curves[curve->id()];
            }
            resolution.status = 0;
            return resolution;
        }

        /// Whether one of the zone's failed triangles was in a zone left as
        /// it was, or failed in two earlier passes at least, in a larger
        /// zone each time, and now in a larger one again.
        bool keeps_growing( const FailedTriangles& zone ) const
        {
            return std::any_of( zone.triangles.begin(), zone.triangles.end(),
                [this, &zone]( const auto& triangle ) {
                    const auto found = failed_triangles_.find( triangle );
                    if( found == failed_triangles_.end() )
                    {
                        return false;
                    }
                    const auto& history = found->second;
                    return history.kept
                           || ( history.nb_failures >= 2 && history.growing
                                && zone.zone_size > history.zone_size );
                } );
        }

        /// Builds the model of the current meshes and throws it with the
        /// elements of the graph, as input elements of the model.
        [[noreturn]] void throw_remaining(
            const internal::ModelerMeshes& meshes, const internal::ConflictGraph& graph )
        {
            auto remaining = remaining_input_elements( meshes, graph );
            BRep model;
            ModelMappings mappings;
            try
            {
                std::tie( model, mappings ) = build_model( meshes );
            }
            catch( const OpenOrvaneException& error )
            {
                // Meshes still in conflict may be more than model building
                // accepts (two polygons of one surface on the same
                // vertices): the failure stays the remaining-elements one,
                // with an empty model and no elements.
                Logger::log_warn( "[BRepExplicitModeler::build] No model of the "
                                  "remaining elements: ",
                    error.what() );
                throw BRepExplicitModelerRemainingException{ BRep{}, ModelMappings{},
                    internal::ProblematicElements{} };
            }
            internal::ProblematicElements known;
            keep_mapped( remaining.surfaces, mappings.mesh_elements_mapping.surfaces,
                known.surfaces );
            keep_mapped(
                remaining.lines, mappings.mesh_elements_mapping.lines, known.lines );
            keep_mapped( remaining.corners, mappings.mesh_elements_mapping.corners,
                known.corners );
            if( known.count() == 0 )
            {
                // Nothing to show in the model: the elements in conflict do
                // not reach it (polygons collapsed by the merge of vertices
                // closer than 1e-6). The failure is the same for the caller,
                // with an empty list.
                Logger::log_warn( "[BRepExplicitModeler::build] Some polygons "
                                  "collapse when their vertices closer than 1e-6 "
                                  "are merged, and are not degenerate enough to be "
                                  "removed" );
            }
            throw BRepExplicitModelerRemainingException{ std::move( model ),
                std::move( mappings ), known };
        }

        /// Builds the model of the current meshes and throws it with the
        /// input polygons of its surfaces no wider than 1e-6: where two
        /// surfaces meet along two lines closer than that, the strip
        /// between them is left, which no remeshing can keep.
        [[noreturn]] void throw_thin_surfaces( const internal::ModelerMeshes& meshes ) const
        {
            auto [model, mappings] = build_model( meshes );
            const auto& elements = mappings.mesh_elements_mapping.surfaces;
            internal::ProblematicElements thin;
            absl::flat_hash_map< uuid, absl::flat_hash_set< index_t > > seen;
            std::optional< Point< 3 > > point;
            for( const auto& surface : model.surfaces() )
            {
                const auto& mesh = surface.mesh();
                if( !is_thinner_than_tolerance( mesh ) )
                {
                    continue;
                }
                for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
                {
                    const MeshElement output{ surface.id(), polygon };
                    if( !point )
                    {
                        point = mesh.polygon_barycenter( polygon );
                    }
                    if( !elements.has_mapping_output( output ) )
                    {
                        continue;
                    }
                    for( const auto& input : elements.out2in( output ) )
                    {
                        if( seen[input.mesh_id].insert( input.element ).second )
                        {
                            thin.surfaces[input.mesh_id].push_back( input.element );
                        }
                    }
                }
            }
            Logger::log_warn( "[BRepExplicitModeler::build] Surfaces meet over a strip "
                              "narrower than 1e-6 that no remeshing can keep, near ",
                point ? point->string() : std::string{} );
            throw BRepExplicitModelerRemainingException{ std::move( model ),
                std::move( mappings ), thin };
        }

        /// The throw of remaining elements always makes the surface
        /// mappings: it lists the elements in conflict through them.
        std::tuple< BRep, ModelMappings > build_model( const internal::ModelerMeshes& meshes,
            detail::SurfaceMappings surface_mappings = detail::SurfaceMappings::made,
            std::optional< detail::SurfaceMerge > merge = std::nullopt ) const
        {
            std::vector< const PointSet< 3 >* > corners{ meshes.point_sets.begin(),
                meshes.point_sets.end() };
            std::vector< const EdgedCurve< 3 >* > lines{ meshes.curves.begin(),
                meshes.curves.end() };
            std::vector< const SurfaceMesh< 3 >* > surfaces{ meshes.surfaces.begin(),
                meshes.surfaces.end() };
            auto result = [&] {
                // Without surface element mappings nothing reads the
                // origins of the model's polygons: they are left out of it
                // rather than copied at the model building's peak memory.
                std::optional< PolygonOriginsSetAside > set_aside;
                if( surface_mappings == detail::SurfaceMappings::skipped )
                {
                    set_aside.emplace( meshes.surfaces );
                }
                return merge ? detail::build_brep_from_meshes( corners, lines, surfaces,
                                   std::move( *merge ), surface_mappings )
                             : detail::build_brep_from_meshes(
                                   corners, lines, surfaces, surface_mappings );
            }();
            set_element_mappings( std::get< 1 >( result ), meshes );
            return result;
        }

    private:
        BoundingBox< 3 > box_;
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces_;
        std::vector< std::unique_ptr< EdgedCurve< 3 > > > curves_;
        std::vector< std::unique_ptr< PointSet< 3 > > > point_sets_;
        ZoneResolver resolver_;
        /// The zones of this build's passes that gave back their own
        /// triangles (internal::ZoneTriangles).
        std::set< internal::ZoneTriangles > given_back_;
        /// The triangles (as in internal::ZoneTriangles) of the polygons
        /// whose insertion failed in this build's passes.
        absl::flat_hash_map< std::array< double, 10 >, FailureHistory > failed_triangles_;
        /// The zones of this build's passes left as they were
        /// (internal::ZoneTriangles).
        std::set< internal::ZoneTriangles > kept_zones_;
        /// The passes made since the records were cleared.
        index_t nb_passes_{ 0 };
        /// Whether one of these passes left a zone as it was.
        bool stuck_{ false };
    };

    BRepExplicitModeler::BRepExplicitModeler( const BoundingBox< 3 >& box )
        : impl_( std::make_unique< Impl >( box ) )
    {
    }

    BRepExplicitModeler::BRepExplicitModeler( BRepExplicitModeler&& ) noexcept = default;

    BRepExplicitModeler::~BRepExplicitModeler() = default;

    void BRepExplicitModeler::add_triangulated_surface(
        const TriangulatedSurface< 3 >& surface )
    {
        impl_->add_triangulated_surface( surface );
    }

    void BRepExplicitModeler::release_surfaces()
    {
        impl_->release_surfaces();
    }

    std::pair< BRep, ModelMappings > BRepExplicitModeler::build(
        const internal::StageObserver& observer, detail::SurfaceMappings surface_mappings )
    {
        return impl_->build( observer, surface_mappings );
    }

    void BRepExplicitModeler::set_zone_resolver( ZoneResolver resolver )
    {
        impl_->set_zone_resolver( std::move( resolver ) );
    }

    const BoundingBox< 3 >& BRepExplicitModeler::bounding_box() const
    {
        return impl_->bounding_box();
    }

    std::vector< const TriangulatedSurface< 3 >* > BRepExplicitModeler::surfaces() const
    {
        return impl_->surfaces();
    }
} // namespace orvane
