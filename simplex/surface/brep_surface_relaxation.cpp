#include <simplex/surface/brep_surface_relaxation.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <openorvane/basic/async.hpp>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/projection.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>
#include <common/modifier/triangulated_surface_modifier.hpp>

#include <simplex/surface/surface_crossing_guard.hpp>

namespace
{
    using namespace orvane;

    constexpr double DIVISION_GUARD = 1e-30;
    /// Triangles whose unit normals agree beyond this are nearly coplanar:
    /// their flip cannot fold the surface.
    constexpr double COPLANAR_DOT = 0.9;
    /// How much worse the new triangles may follow the surface around the
    /// edge's ends than the old ones did.
    constexpr double NORMAL_SLACK = 0.1;

    /// The unit sum of the normals of the polygons around the vertex other
    /// than the two left out, and how many were summed. A zero vector with
    /// a count of 0 when none was; no value when the sum vanishes.
    struct AverageNormal
    {
        Vector< 3 > normal;
        index_t count{ 0 };
    };

    std::optional< AverageNormal > average_normal( const TriangulatedSurface< 3 >& mesh,
        index_t vertex,
        index_t left_out0,
        index_t left_out1 )
    {
        AverageNormal result;
        for( const auto& corner : mesh.polygons_around_vertex( vertex ) )
        {
            if( corner.polygon_id == left_out0 || corner.polygon_id == left_out1 )
            {
                continue;
            }
            if( const auto normal = mesh.polygon_normal( corner.polygon_id ) )
            {
                result.normal += *normal;
                result.count++;
            }
        }
        if( result.count == 0 )
        {
            return result;
        }
        const auto length = result.normal.length();
        if( length <= DIVISION_GUARD )
        {
            return std::nullopt;
        }
        result.normal /= length;
        return result;
    }

    /// A unit vector orthogonal to the unit normal: the normal crossed with
    /// the coordinate axis it leans on least, which is never parallel to it.
    Vector< 3 > tangent_axis( const Vector< 3 >& normal )
    {
        local_index_t axis{ 0 };
        for( const local_index_t i : { 1, 2 } )
        {
            if( std::abs( normal.value( i ) ) < std::abs( normal.value( axis ) ) )
            {
                axis = i;
            }
        }
        Vector< 3 > direction;
        direction.set_value( axis, 1. );
        return normal.cross( direction ).normalize();
    }

    bool same_bits( const Point< 3 >& first, const Point< 3 >& second )
    {
        for( const local_index_t c : { 0, 1, 2 } )
        {
            const auto a = first.value( c );
            const auto b = second.value( c );
            if( std::memcmp( &a, &b, sizeof( double ) ) != 0 )
            {
                return false;
            }
        }
        return true;
    }

    const Point< 3 >& component_vertex_point(
        const BRep& model, const ComponentMeshVertex& component_vertex )
    {
        const auto& type = component_vertex.component_id.type();
        const auto& id = component_vertex.component_id.id();
        if( type == Surface< 3 >::component_type_static() )
        {
            return model.surface( id ).mesh().point( component_vertex.vertex );
        }
        if( type == Line< 3 >::component_type_static() )
        {
            return model.line( id ).mesh().point( component_vertex.vertex );
        }
        if( type == Block< 3 >::component_type_static() )
        {
            return model.block( id ).mesh().point( component_vertex.vertex );
        }
        return model.corner( id ).mesh().point( component_vertex.vertex );
    }

    /// A collapse onto a corner moves every vertex of the corner's unique
    /// vertex, in every surface, to the corner: a relaxation running beside
    /// it only reads the same points when they are already there, bit for
    /// bit, and when the move interpolates no attribute.
    bool are_corners_settled( const BRep& model )
    {
        for( const auto& surface : model.surfaces() )
        {
            if( surface.mesh().vertex_attribute_manager().has_interpolable_attributes() )
            {
                return false;
            }
        }
        for( const auto& corner : model.corners() )
        {
            const auto& mesh = corner.mesh();
            for( index_t c = 0; c < mesh.nb_vertices(); c++ )
            {
                const auto unique = model.unique_vertex( { corner.component_id(), c } );
                if( unique == NO_ID )
                {
                    continue;
                }
                const auto& position = mesh.point( c );
                for( const auto& component_vertex : model.component_mesh_vertices( unique ) )
                {
                    if( !same_bits( component_vertex_point( model, component_vertex ), position ) )
                    {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    /// Whether relaxing the listed surfaces side by side gives the model
    /// the serial relaxation gives. Surfaces share no mesh but they share
    /// the unique vertices of their borders, and meshed blocks would tie
    /// their inner vertices together: those models stay serial, as do
    /// runs on one thread and runs without flips (whose surface modifiers
    /// the serial run may never create).
    bool can_relax_side_by_side( const BRep& model,
        const internal::SurfaceRelaxerOptions& options,
        absl::Span< const uuid > surfaces )
    {
        const auto threads = async::pool_threads();
        // The guard of keep_surfaces_apart reads every surface: serial.
        if( threads < 2 || !options.flip_edges || options.keep_surfaces_apart )
        {
            return false;
        }
        absl::flat_hash_set< uuid > listed;
        index_t nb_meshed{ 0 };
        for( const auto& id : surfaces )
        {
            if( !listed.insert( id ).second )
            {
                return false;
            }
            if( model.surface( id ).mesh().nb_polygons() > 0 )
            {
                nb_meshed++;
            }
        }
        if( nb_meshed < 2 )
        {
            return false;
        }
        for( const auto& block : model.blocks() )
        {
            if( block.mesh().nb_vertices() > 0 )
            {
                return false;
            }
        }
        return are_corners_settled( model );
    }

    /// Where a listed surface of a side-by-side relaxation is.
    enum struct SlotState
    {
        /// Relaxing alone on its pool task.
        alone,
        /// Stopped before an edit that may reach beyond the surface.
        stopped,
        /// Finishing its relaxation, edits beyond the surface included.
        finishing,
        /// Relaxed, or failed.
        ended
    };

    /// One listed surface of a side-by-side relaxation.
    struct SurfaceSlot
    {
        const Surface< 3 >* surface{ nullptr };
        /// The unique vertices created for its collapses.
        index_t first_unique{ 0 };
        internal::SharedRelaxation sharing;
        std::unique_ptr< internal::BRepSurfaceRelaxer > relaxer;
        bool done{ false };
        std::exception_ptr error;
        /// The listed surfaces whose data its edits beyond itself may read
        /// or change, or whose edits beyond themselves may read or change
        /// its own: before and after it in list order.
        std::vector< std::size_t > earlier_neighbours;
        std::vector< std::size_t > later_neighbours;
        SlotState state{ SlotState::alone };
    };

    /// Fills the neighbours of every slot. An edit beyond a surface reads
    /// and changes the components that hold the unique vertices it edits:
    /// two surfaces are neighbours when one holds a unique vertex of the
    /// other, or when both hold unique vertices of one line, corner or
    /// unlisted surface (whose data both may change).
    void find_neighbours( const BRep& model, std::vector< SurfaceSlot >& slots )
    {
        absl::flat_hash_map< uuid, std::size_t > slot_of;
        for( std::size_t s = 0; s < slots.size(); s++ )
        {
            slot_of.emplace( slots[s].surface->id(), s );
        }
        // Per slot, the other components that hold its unique vertices. The
        // vertices of every slot are read in chunks side by side (a few
        // large surfaces would otherwise each keep one thread busy while
        // the others wait), each chunk into a set of its own; the sets of a
        // slot are then joined, which gives the same set in any order.
        struct VertexChunk
        {
            std::size_t slot;
            index_t begin;
            index_t end;
            absl::flat_hash_set< uuid > touched;
        };
        std::vector< VertexChunk > chunks;
        for( std::size_t s = 0; s < slots.size(); s++ )
        {
            const auto nb_vertices = slots[s].surface->mesh().nb_vertices();
            const auto size = async::grain( nb_vertices );
            for( index_t begin = 0; begin < nb_vertices; begin += size )
            {
                chunks.push_back( { s, begin, std::min( begin + size, nb_vertices ), {} } );
            }
        }
        async::parallel_for( 0, static_cast< index_t >( chunks.size() ), [&]( index_t c ) {
            auto& chunk = chunks[c];
            const auto& surface = *slots[chunk.slot].surface;
            for( auto v = chunk.begin; v < chunk.end; v++ )
            {
                const auto unique = model.unique_vertex( { surface.component_id(), v } );
                if( unique == NO_ID )
                {
                    continue;
                }
                const auto& holders = model.component_mesh_vertices( unique );
                if( holders.size() < 2 )
                {
                    continue;
                }
                for( const auto& holder : holders )
                {
                    if( holder.component_id.id() != surface.id() )
                    {
                        chunk.touched.insert( holder.component_id.id() );
                    }
                }
            }
        } );
        std::vector< absl::flat_hash_set< uuid > > touched( slots.size() );
        for( auto& chunk : chunks )
        {
            touched[chunk.slot].insert( chunk.touched.begin(), chunk.touched.end() );
        }
        chunks.clear();
        // Per component, the slots that hold or touch it.
        absl::flat_hash_map< uuid, std::vector< std::size_t > > reached_by;
        for( std::size_t s = 0; s < slots.size(); s++ )
        {
            reached_by[slots[s].surface->id()].push_back( s );
            for( const auto& id : touched[s] )
            {
                reached_by[id].push_back( s );
            }
        }
        for( std::size_t s = 0; s < slots.size(); s++ )
        {
            absl::flat_hash_set< std::size_t > neighbours;
            const auto add_reaching = [&]( const uuid& id ) {
                for( const auto other : reached_by.at( id ) )
                {
                    if( other != s )
                    {
                        neighbours.insert( other );
                    }
                }
            };
            for( const auto& id : touched[s] )
            {
                if( const auto listed = slot_of.find( id ); listed != slot_of.end() )
                {
                    neighbours.insert( listed->second );
                }
                else
                {
                    add_reaching( id );
                }
            }
            add_reaching( slots[s].surface->id() );
            for( const auto other : neighbours )
            {
                ( other < s ? slots[s].earlier_neighbours : slots[s].later_neighbours )
                    .push_back( other );
            }
        }
    }

    /// Whether the stopped slot may finish now: what its edits beyond
    /// itself read of an earlier neighbour is final, and no later neighbour
    /// is relaxing (it has changed nothing the slot reads, and it waits for
    /// the slot before it edits beyond itself).
    bool may_finish( const std::vector< SurfaceSlot >& slots, const SurfaceSlot& slot )
    {
        return std::all_of( slot.earlier_neighbours.begin(), slot.earlier_neighbours.end(),
                   [&slots]( std::size_t other ) {
                       return slots[other].state == SlotState::ended;
                   } )
               && std::none_of( slot.later_neighbours.begin(), slot.later_neighbours.end(),
                   [&slots]( std::size_t other ) {
                       return slots[other].state == SlotState::alone;
                   } );
    }

    /// Tells the projection the options give, if any, that the surface's
    /// relaxation has ended.
    void surface_relaxed(
        const internal::SurfaceRelaxerOptions& options, const Surface< 3 >& surface )
    {
        if( options.projection != nullptr )
        {
            options.projection->surface_relaxed( surface.id() );
        }
    }

    /// Relaxes the slot's surface alone until it is done or stops before
    /// an edit that may reach beyond it.
    void relax_isolated( BRep& model,
        BRepGeometricModifier& modifier,
        const internal::SurfaceRelaxerOptions& options,
        SurfaceSlot& slot )
    {
        try
        {
            slot.relaxer = std::make_unique< internal::BRepSurfaceRelaxer >(
                model, modifier, *slot.surface, options );
            slot.relaxer->share_model( slot.sharing );
            slot.done = !slot.relaxer->start() || slot.relaxer->resume();
            if( slot.done )
            {
                slot.relaxer.reset();
                surface_relaxed( options, *slot.surface );
            }
        }
        catch( ... )
        {
            slot.relaxer.reset();
            slot.error = std::current_exception();
        }
    }

    /// The numbers a serial relaxation gives the unique vertices the
    /// slots' collapses took: the slots' reserved ranges packed in list
    /// order from `first_free` on.
    class UniqueRenumbering
    {
    public:
        UniqueRenumbering( const std::vector< SurfaceSlot >& slots, index_t first_free )
        {
            auto target = first_free;
            for( const auto& slot : slots )
            {
                const auto used = slot.sharing.next_unique - slot.first_unique;
                ranges_.push_back( { slot.first_unique, used, target } );
                target += used;
            }
            end_ = target;
        }

        [[nodiscard]] index_t operator()( index_t unique ) const
        {
            for( const auto& range : ranges_ )
            {
                if( unique >= range.first && unique < range.first + range.used )
                {
                    return range.target + ( unique - range.first );
                }
            }
            return unique;
        }

        /// The first number after the renumbered ones.
        [[nodiscard]] index_t end() const
        {
            return end_;
        }

    private:
        struct Range
        {
            index_t first;
            index_t used;
            index_t target;
        };
        std::vector< Range > ranges_;
        index_t end_{ 0 };
    };

    /// Gives the unique vertices the slot's collapses took their serial
    /// numbers, and replays its merges in the modifier's vertex map (a
    /// merge may name the unique vertex of an earlier slot's collapse).
    /// Slots are settled in list order.
    void settle_unique_vertices( BRep& model,
        BRepGeometricModifier& modifier,
        const SurfaceSlot& slot,
        const UniqueRenumbering& renumbered )
    {
        auto& builder = modifier.impl().builder();
        const auto first = slot.first_unique;
        const auto used = slot.sharing.next_unique - first;
        // Every target number is below its source and is either this slot's
        // already moved or an unused number of an earlier slot: both empty.
        for( index_t i = 0; i < used; i++ )
        {
            const auto target = renumbered( first + i );
            if( first + i == target )
            {
                continue;
            }
            // A copy: relinking edits the list being walked.
            const auto component_vertices =
                model.component_mesh_vertices( first + i ).to_vector();
            for( const auto& component_vertex : component_vertices )
            {
                builder.set_unique_vertex( component_vertex, target );
            }
        }
        for( const auto& [merged, new_unique] : slot.sharing.merges )
        {
            const auto merged_unique = renumbered( merged );
            modifier.update_vertex_map( renumbered( new_unique ), { merged_unique } );
        }
    }

    /// Removes the unique vertices from `first` on, all without component
    /// vertex. The builder's clean-up removes every such unique vertex: the
    /// empty ones below `first`, which a serial run leaves too, are held
    /// meanwhile by a placeholder component.
    void drop_unique_vertices_from( BRep& model, BRepBuilder& builder, index_t first )
    {
        if( first >= model.nb_unique_vertices() )
        {
            return;
        }
        const ComponentID holder{ ComponentType{ "RelaxationPlaceholder" }, uuid{} };
        // The placeholder has no mesh: it holds at most one vertex per
        // unique vertex below `first`.
        builder.register_mesh_component( holder, [first] { return first; } );
        index_t vertex{ 0 };
        for( index_t unique = 0; unique < first; unique++ )
        {
            if( model.component_mesh_vertices( unique ).empty() )
            {
                builder.set_unique_vertex( { holder, vertex++ }, unique );
            }
        }
        builder.delete_isolated_vertices();
        builder.unregister_mesh_component( holder.id() );
    }

    /// Counts a slot as relaxing for as long as it lives.
    class RelaxingCount
    {
    public:
        explicit RelaxingCount( std::atomic< std::size_t >& count ) : count_( count )
        {
            count_.fetch_add( 1, std::memory_order_relaxed );
        }

        RelaxingCount( const RelaxingCount& ) = delete;
        RelaxingCount& operator=( const RelaxingCount& ) = delete;

        ~RelaxingCount()
        {
            count_.fetch_sub( 1, std::memory_order_relaxed );
        }

    private:
        std::atomic< std::size_t >& count_;
    };

    /// Finishes the stopped slot's relaxation, edits beyond its surface
    /// included.
    void finish( const internal::SurfaceRelaxerOptions& options, SurfaceSlot& slot )
    {
        slot.sharing.isolated = false;
        try
        {
            slot.relaxer->resume();
        }
        catch( ... )
        {
            slot.error = std::current_exception();
        }
        slot.relaxer.reset();
        surface_relaxed( options, *slot.surface );
    }

    /// Every surface relaxes on its own pool task while its edits stay
    /// within it. A surface that stopped finishes, on a pool task too, once
    /// its earlier neighbours (in list order) have ended and none of its
    /// later neighbours relaxes alone any more; surfaces that are not
    /// neighbours finish side by side. Then, in list order, the new unique
    /// vertices take the numbers and the merges the place a serial
    /// relaxation gives them. A surface that finishes alone never read what
    /// another one changes, one that stopped has changed nothing another
    /// one reads, and a surface finishing reads and changes only its own
    /// data and that of its neighbours, which are final when earlier and
    /// untouched beyond themselves when later: so each surface sees the
    /// others as the serial relaxation shows them.
    ///
    /// On failure, the first failed surface in list order is rethrown after
    /// every surface has been settled; surfaces before it are relaxed,
    /// surfaces after it may keep some edits.
    void relax_side_by_side( BRep& model,
        BRepGeometricModifier& modifier,
        const internal::SurfaceRelaxerOptions& options,
        absl::Span< const uuid > surfaces,
        ProgressLogger& logger )
    {
        auto& builder = modifier.impl().builder();
        const auto first_free = model.nb_unique_vertices();
        // The slots relaxing or finishing at the moment: their relaxers look
        // ahead only while some pool thread has no slot to run.
        std::atomic< std::size_t > nb_relaxing{ 0 };
        const auto nb_threads = async::pool_threads();
        std::vector< SurfaceSlot > slots( surfaces.size() );
        index_t nb_reserved{ 0 };
        for( std::size_t s = 0; s < surfaces.size(); s++ )
        {
            auto& slot = slots[s];
            slot.surface = &model.surface( surfaces[s] );
            const auto& mesh = slot.surface->mesh();
            slot.first_unique = first_free + nb_reserved;
            slot.sharing.next_unique = slot.first_unique;
            slot.sharing.nb_relaxing = &nb_relaxing;
            slot.sharing.nb_threads = nb_threads;
            if( mesh.nb_polygons() == 0 )
            {
                slot.sharing.end_unique = slot.first_unique;
                continue;
            }
            // Every collapse removes one free vertex for good: the mesh's
            // vertex count (plus one for a collapse that fails) bounds them.
            nb_reserved += mesh.nb_vertices() + 1;
            slot.sharing.end_unique = first_free + nb_reserved;
        }
        // Made here so that the tasks only look them up: surfaces finishing
        // side by side may move vertices of any line or surface.
        for( const auto& surface : model.surfaces() )
        {
            static_cast< void >( modifier.surface_modifier( surface ) );
        }
        for( const auto& line : model.lines() )
        {
            static_cast< void >( modifier.line_modifier( line ) );
        }
        find_neighbours( model, slots );
        if( nb_reserved > 0 )
        {
            builder.create_unique_vertices( nb_reserved );
        }
        std::mutex mutex;
        tbb::task_group group;
        auto first_failed = slots.size();
        // Called with the mutex held, once a slot has changed state.
        std::function< void() > start_ready;
        const auto end_slot = [&]( std::size_t s, SlotState state ) {
            const std::lock_guard< std::mutex > lock{ mutex };
            slots[s].state = state;
            if( slots[s].error )
            {
                first_failed = std::min( first_failed, s );
            }
            start_ready();
        };
        start_ready = [&] {
            for( std::size_t s = 0; s < first_failed; s++ )
            {
                auto& slot = slots[s];
                if( slot.state != SlotState::stopped || !may_finish( slots, slot ) )
                {
                    continue;
                }
                slot.state = SlotState::finishing;
                group.run( [&end_slot, &options, &nb_relaxing, &slot, s] {
                    {
                        const RelaxingCount counted{ nb_relaxing };
                        finish( options, slot );
                    }
                    end_slot( s, SlotState::ended );
                } );
            }
        };
        // The largest surfaces are handed to the pool first, so that they
        // do not start last and hold up the surfaces waiting to finish.
        // (Which slot relaxes alone first changes nothing they make.)
        std::vector< std::size_t > by_size( slots.size() );
        std::iota( by_size.begin(), by_size.end(), std::size_t{ 0 } );
        std::stable_sort( by_size.begin(), by_size.end(), [&slots]( std::size_t a, std::size_t b ) {
            return slots[a].surface->mesh().nb_polygons() > slots[b].surface->mesh().nb_polygons();
        } );
        for( const auto s : by_size )
        {
            group.run( [&model, &modifier, &options, &slots, &end_slot, &nb_relaxing, s] {
                auto& slot = slots[s];
                {
                    const RelaxingCount counted{ nb_relaxing };
                    relax_isolated( model, modifier, options, slot );
                }
                end_slot(
                    s, slot.done || slot.error ? SlotState::ended : SlotState::stopped );
            } );
        }
        group.wait();
        const UniqueRenumbering renumbered{ slots, first_free };
        std::exception_ptr failure;
        for( auto& slot : slots )
        {
            // Slots after a failure may not have finished.
            slot.relaxer.reset();
            settle_unique_vertices( model, modifier, slot, renumbered );
            if( !failure && slot.error )
            {
                failure = slot.error;
            }
            if( !failure )
            {
                logger.increment();
            }
        }
        drop_unique_vertices_from( model, builder, renumbered.end() );
        if( failure )
        {
            std::rethrow_exception( failure );
        }
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        BRepSurfaceRelaxer::BRepSurfaceRelaxer( BRep& model,
            BRepGeometricModifier& modifier,
            const Surface< 3 >& surface,
            const SurfaceRelaxerOptions& options )
            : SurfaceRelaxer< BRep >( model, modifier, surface, options )
        {
        }

        BRepSurfaceRelaxer::~BRepSurfaceRelaxer() = default;

        bool BRepSurfaceRelaxer::compute_2d_projection( index_t vertex,
            const PolygonsAroundVertex& polygons,
            RingPlane& plane_points ) const
        {
            plane_points.clear();
            const auto& surface = mesh();
            const auto normal = surface.polygon_vertex_normal( vertex );
            if( !normal )
            {
                return false;
            }
            const auto& origin = surface.point( vertex );
            const Plane plane{ *normal, origin };
            const auto u = tangent_axis( plane.normal() );
            const auto w = plane.normal().cross( u );
            plane_points.set( vertex, Point< 2 >{} );
            // Every neighbour once: the next vertices of the polygons, then
            // the previous ones that are no polygon's next (the far end of a
            // fan that does not close).
            absl::InlinedVector< index_t, 16 > neighbours;
            for( const auto& corner : polygons )
            {
                neighbours.push_back(
                    surface.polygon_vertex( surface.next_polygon_vertex( corner ) ) );
            }
            const auto nb_next = neighbours.size();
            for( const auto& corner : polygons )
            {
                const auto previous =
                    surface.polygon_vertex( surface.previous_polygon_vertex( corner ) );
                if( std::find( neighbours.begin(), neighbours.begin() + nb_next, previous )
                    == neighbours.begin() + nb_next )
                {
                    neighbours.push_back( previous );
                }
            }
            for( const auto neighbour : neighbours )
            {
                const auto& point = surface.point( neighbour );
                const Vector< 3 > projected{ origin, point_plane_projection( point, plane ) };
                const auto projected_length = projected.length();
                // A neighbour on the normal through the vertex has no
                // direction in the plane: the vertex is not smoothed.
                if( projected_length <= DIVISION_GUARD )
                {
                    return false;
                }
                const auto in_plane =
                    projected * ( Vector< 3 >{ origin, point }.length() / projected_length );
                plane_points.set(
                    neighbour, Point< 2 >{ { in_plane.dot( u ), in_plane.dot( w ) } } );
            }
            return true;
        }

        bool BRepSurfaceRelaxer::is_flip_valid( const FlipCandidate& candidate ) const
        {
            const auto& surface = mesh();
            const auto& edge = candidate.edge_side.edge.edge;
            const auto p = edge.polygon_id;
            const auto q = candidate.adjacent_side.edge.edge.polygon_id;
            const auto a = candidate.edge_side.edge.vertex;
            const auto b = candidate.edge_side.next.vertex;
            const auto& point_a = *candidate.edge_side.edge.point;
            const auto& point_b = *candidate.edge_side.next.point;
            const auto& point_c = *candidate.edge_side.previous.point;
            const auto& point_d = *candidate.adjacent_side.previous.point;
            try
            {
                // Exact test: neither new triangle may face against the two
                // it replaces.
                if( detail::is_triangle_inverted_around_edge(
                        surface, Triangle< 3 >{ point_c, point_a, point_d }, edge )
                    || detail::is_triangle_inverted_around_edge(
                        surface, Triangle< 3 >{ point_d, point_b, point_c }, edge ) )
                {
                    return false;
                }
                const auto normal_p = surface.polygon_normal( p );
                const auto normal_q = surface.polygon_normal( q );
                if( !normal_p || !normal_q )
                {
                    return true;
                }
                if( normal_p->dot( *normal_q ) > COPLANAR_DOT )
                {
                    return true;
                }
                const auto normal_f =
                    Vector< 3 >{ point_a, point_d }.cross( Vector< 3 >{ point_a, point_c } ).normalize();
                const auto normal_g =
                    Vector< 3 >{ point_b, point_c }.cross( Vector< 3 >{ point_b, point_d } ).normalize();
                if( normal_f.dot( normal_g ) < 0 )
                {
                    return false;
                }
                const auto around_a = average_normal( surface, a, p, q );
                if( !around_a )
                {
                    return false;
                }
                if( around_a->count == 0 )
                {
                    return true;
                }
                const auto around_b = average_normal( surface, b, p, q );
                if( !around_b )
                {
                    return false;
                }
                if( around_b->count == 0 )
                {
                    return true;
                }
                const auto& m_a = around_a->normal;
                const auto& m_b = around_b->normal;
                const auto new_agreement = std::min( m_b.dot( normal_g ), m_a.dot( normal_f ) );
                const auto old_agreement = std::min( { normal_q->dot( m_b ), normal_q->dot( m_a ),
                    normal_p->dot( m_b ), normal_p->dot( m_a ) } );
                return !( new_agreement < old_agreement - NORMAL_SLACK );
            }
            catch( const OpenOrvaneException& )
            {
                return false;
            }
        }

        void relax_listed_surfaces( BRep& model,
            BRepGeometricModifier& modifier,
            const SurfaceRelaxerOptions& options,
            absl::Span< const uuid > surfaces )
        {
            ProgressLogger logger{ "Relaxing Surfaces", static_cast< index_t >( surfaces.size() ) };
            if( can_relax_side_by_side( model, options, surfaces ) )
            {
                relax_side_by_side( model, modifier, options, surfaces, logger );
                return;
            }
            std::optional< SurfaceCrossingGuard > guard;
            if( options.keep_surfaces_apart )
            {
                guard.emplace( model, modifier );
            }
            for( const auto& id : surfaces )
            {
                BRepSurfaceRelaxer relaxer{ model, modifier, model.surface( id ), options };
                if( guard )
                {
                    relaxer.keep_surfaces_apart( *guard );
                }
                relaxer.relax();
                surface_relaxed( options, model.surface( id ) );
                logger.increment();
            }
        }

        bool relaxes_side_by_side( const BRep& model,
            const SurfaceRelaxerOptions& options,
            absl::Span< const uuid > surfaces )
        {
            return can_relax_side_by_side( model, options, surfaces );
        }

        void relax_surfaces( BRep& model,
            BRepGeometricModifier& modifier,
            const SurfaceRelaxerOptions& options )
        {
            std::vector< uuid > surfaces;
            surfaces.reserve( model.nb_surfaces() );
            for( const auto& surface : model.surfaces() )
            {
                surfaces.push_back( surface.id() );
            }
            relax_listed_surfaces( model, modifier, options, surfaces );
        }
    } // namespace internal
} // namespace orvane
