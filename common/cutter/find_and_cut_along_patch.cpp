/*
 * Cuts a tetrahedral solid along a flat triangular patch whose outline is a chain of existing
 * solid edges. The constructor turns the outline into front cycles and fixes, from the triangle's
 * normal, a projection axis and the turning sign used in every later side test. prepare() floods
 * out from the outline vertices to find solid edges crossing the triangle and splits them at their
 * crossing points through the modifier. This puts vertices on the triangle, which process() then
 * looks for among the tetrahedra around each front edge. process() fills the patch one triangle at
 * a time, clipping or splitting the front cycles until none is left, then finalise() collapses
 * near-zero edges and sorts the touched facets. Any dead end goes through fail(), which finalises
 * and throws the failure record together with the partial result.
 */
#include <common/cutter/find_and_cut_along_patch.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <tuple>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>

#include <openorvane/basic/logger.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/intersection.hpp>
#include <openorvane/geometry/intersection_detection.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/geometry/position.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/mesh_output.hpp>
#include <openorvane/mesh/solid_output.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedral_solid_modifier.hpp>
#include <common/modifier/tetrahedron_preview.hpp>

namespace
{
    using namespace orvane;

    /// Numbers the failure dumps of the process.
    std::atomic< index_t > dump_counter{ 0 };

    // Each origin becomes one entry: the new element, with a one-item list holding the element it
    // came from.
    void append_origins( std::vector< ElementEntry >& entries,
        absl::Span< const ElementOrigin > origins )
    {
        for( const auto& origin : origins )
        {
            entries.push_back( { origin.new_element, { origin.old_element } } );
        }
    }

    // Adapts any contiguous container with data() and size(), such as the split's facet and edge
    // origin lists, to the span taken above.
    template < typename Origins >
    void append_origins_of( std::vector< ElementEntry >& entries,
        const Origins& origins )
    {
        append_origins( entries,
            absl::Span< const ElementOrigin >{ origins.data(), origins.size() } );
    }

    // Tolerant test: the point counts as on the segment when its distance to the closed segment is
    // at most GLOBAL_EPSILON.
    bool is_near_segment( const Point< 3 >& point, const Segment< 3 >& segment )
    {
        return std::get< 0 >( point_segment_distance( point, segment ) )
               <= GLOBAL_EPSILON;
    }

    /// 2 * area / longest side of the triangle at most 1e-6.
    bool is_degenerate( const Triangle< 3 >& triangle )
    {
        const auto& v = triangle.vertices();
        double longest{ 0. };
        for( const local_index_t k : { 0, 1, 2 } )
        {
            longest = std::max(
                longest, point_point_distance( v[k], v[( k + 1 ) % 3] ) );
        }
        // A triangle whose sides are all within DIVISION_EPSILON is degenerate outright; this also
        // keeps the division below away from a near-zero divisor.
        if( longest <= DIVISION_EPSILON )
        {
            return true;
        }
        return 2. * triangle_area( triangle ) / longest <= GLOBAL_EPSILON;
    }

    /// Compares the points on the two coordinates that remain once the
    /// projection axis is dropped, in the order ((axis + 1) mod 3,
    /// (axis + 2) mod 3), then on the axis.
    bool lexicographically_not_greater( const Point< 3 >& point,
        const Point< 3 >& reference,
        local_index_t axis )
    {
        // With axis 2 the order is x, y, z; with axis 0 it is y, z, x; with axis 1 it is z, x, y.
        for( const local_index_t shift : { 1, 2, 0 } )
        {
            const auto c = static_cast< local_index_t >( ( axis + shift ) % 3 );
            if( point.value( c ) < reference.value( c ) )
            {
                return true;
            }
            if( point.value( c ) > reference.value( c ) )
            {
                return false;
            }
        }
        // Equal points count as not greater, so during a scan a later vertex at the same point
        // replaces an earlier one.
        return true;
    }
} // namespace

namespace orvane
{
    CutPatchException::CutPatchException()
        : OpenOrvaneException{ "Invalid cut to do in cut_along_patch" }
    {
    }

    CutPatchException::~CutPatchException() = default;

    // The steps run in order: the front cycles are needed to check that the outline has an inside,
    // and the projection axis must be chosen before get_forward_sign projects onto it.
    FindAndCutAlongPatchImpl::FindAndCutAlongPatchImpl(
        const TetrahedralSolid< 3 >& solid,
        TetrahedralSolidModifier& modifier,
        const Triangle< 3 >& triangle,
        absl::Span< const PatchBoundaryEdge > boundary_edges )
        : solid_( solid ),
          triangle_( triangle ),
          boundary_edges_( boundary_edges ),
          modifier_( modifier ),
          patch_( std::make_unique< PatchSurface >() )
    {
        // The outline is read through solid edge ids, and later steps look up facets by their
        // vertices, so both tables must exist.
        solid_.enable_edges();
        solid_.enable_facets();
        build_front_cycles();
        if( front_cycles_.empty() )
        {
            throw OpenOrvaneException{ "[FindAndCutAlongPatchImpl] Given boundary "
                                       "edges do not define a patch with an "
                                       "inside" };
        }
        // The projection axis and every later orientation test need the
        // normal: refuse a degenerate triangle here rather than read it.
        const auto normal = triangle_.normal();
        if( !normal )
        {
            throw OpenOrvaneException{ "[FindAndCutAlongPatchImpl] Given "
                                       "MacroTriangle has no normal" };
        }
        // Starting at -1 lets the first component always win. The axis is the one where the normal
        // is largest in absolute value: a normal (0.1, -0.9, 0.3) gives axis 1. Because the
        // comparison is strict, a tie keeps the earlier axis.
        double largest{ -1. };
        for( const local_index_t c : { 0, 1, 2 } )
        {
            if( std::abs( normal->value( c ) ) > largest )
            {
                largest = std::abs( normal->value( c ) );
                projection_axis_ = c;
            }
        }
        // The backward side is what a candidate apex must not lie on, relative to the front edge
        // it would close.
        forward_sign_ = get_forward_sign();
        backward_side_ = opposite_side( forward_sign_ );
    }

    FindAndCutAlongPatchImpl::~FindAndCutAlongPatchImpl() = default;

    // The boundary edges must come in chain order. Each edge extends the current chain, and when
    // an edge ends back at the chain's first vertex, the closed chain is split into simple cycles
    // and a new chain starts. For example, (1,2), (2,3), (3,1) gives the cycle [1,2,3]. A chain
    // that never closes yields no cycle, and the constructor then throws.
    void FindAndCutAlongPatchImpl::build_front_cycles()
    {
        const auto& edges = solid_.edges();
        std::list< index_t > chain;
        for( const auto& boundary : boundary_edges_ )
        {
            const auto [a, b] =
                patch_->add_boundary_edge( boundary, edges.edge_vertices( boundary.edge ) );
            // An edge that starts where the previous one ended adds only its far end, so shared
            // vertices are not doubled.
            if( chain.empty() || chain.back() != a )
            {
                chain.push_back( a );
            }
            // The closing vertex is the chain's first one and is not pushed again, so a cycle
            // never repeats its start.
            if( b != chain.front() )
            {
                chain.push_back( b );
                continue;
            }
            for( auto& cycle :
                detail::split_into_simple_cycles( FrontCycle{ std::move( chain ) } ) )
            {
                front_cycles_.push_back( std::move( cycle ) );
            }
            chain.clear();
        }
    }

    SIDE FindAndCutAlongPatchImpl::get_forward_sign() const
    {
        // The outline turns the way it runs around the patch at its
        // smallest vertex in the projection, where it is never reflex. The
        // outline read is the front cycles, not the boundary edges as
        // given: where two sides of a thin triangle run along the same
        // solid edges, the given boundary goes out and back along them (a
        // spike with no inside, in line with the smallest vertex when that
        // is its tip), and the cycles leave such runs out. The smallest
        // vertex is taken on the projected coordinates: the smallest one
        // in space may lie inside the projected outline.
        const auto point = [this]( index_t patch_vertex ) -> const Point< 3 >& {
            return solid_.point( patch_->solid_vertex( patch_vertex ) );
        };
        const FrontCycle* cycle{ nullptr };
        std::list< index_t >::const_iterator smallest;
        for( const auto& candidate : front_cycles_ )
        {
            for( auto vertex = candidate.vertices().begin();
                 vertex != candidate.vertices().end(); ++vertex )
            {
                // On the first vertex the cycle is still null and the candidate is taken
                // unconditionally; after that, a vertex at least as small takes over.
                if( cycle == nullptr
                    || lexicographically_not_greater(
                        point( *vertex ), point( *smallest ), projection_axis_ ) )
                {
                    cycle = &candidate;
                    smallest = vertex;
                }
            }
        }
        if( cycle == nullptr )
        {
            throw OpenOrvaneException{ "[FindAndCutAlongPatch::get_forward_sign] "
                                       "Have not find the smallest X-Y point. "
                                       "This is a bug." };
        }
        const auto& vertices = cycle->vertices();
        // The neighbours are taken cyclically: the vertex before the first one is the last, and
        // the vertex after the last one is the first.
        const auto previous =
            smallest == vertices.begin() ? std::prev( vertices.end() ) : std::prev( smallest );
        const auto next =
            std::next( smallest ) == vertices.end() ? vertices.begin() : std::next( smallest );
        // The sign of the projected corner (previous, smallest, next) is the orientation of the
        // whole outline, because the corner at the extreme vertex is convex.
        const auto sign = triangle_area_sign(
            Triangle< 3 >{ point( *previous ), point( *smallest ), point( *next ) },
            projection_axis_ );
        if( sign == SIDE::zero )
        {
            throw OpenOrvaneException{
                "[FindAndCutAlongPatch::get_forward_sign] Smallest X-Y point is "
                "(exactly) aligned with previous and next vertices (flat "
                "angle). Not managed and probably a bug."
            };
        }
        return sign;
    }

    // Same tolerance as is_near_segment: a point within GLOBAL_EPSILON of the closed triangle
    // counts as on it.
    bool FindAndCutAlongPatchImpl::is_on_triangle( const Point< 3 >& point ) const
    {
        return std::get< 0 >( point_triangle_distance( point, triangle_ ) )
               <= GLOBAL_EPSILON;
    }

    // Returns the number of edge splits made, which is zero when no solid edge crosses the
    // triangle's interior.
    index_t FindAndCutAlongPatchImpl::prepare()
    {
        std::deque< PolyhedronFacetEdge > crossing;
        gather_crossing_edges( crossing );
        return process_prepare( crossing );
    }

    // Depth-first flood from the outline vertices. A vertex is explored further only when it is an
    // outline vertex, the end of an edge that touches the triangle there, or an end of a crossing
    // edge. This keeps the search within the tetrahedra that meet the triangle.
    void FindAndCutAlongPatchImpl::gather_crossing_edges(
        std::deque< PolyhedronFacetEdge >& crossing )
    {
        const auto& edges = solid_.edges();
        absl::flat_hash_set< index_t > visited;
        absl::InlinedVector< index_t, 10 > stack;
        // Each vertex is pushed at most once, so the flood ends even when the same vertex is
        // reached from many tetrahedra.
        const auto visit = [&]( index_t vertex ) {
            if( visited.insert( vertex ).second )
            {
                stack.push_back( vertex );
            }
        };
        for( const auto& boundary : boundary_edges_ )
        {
            const auto& vertices = edges.edge_vertices( boundary.edge );
            visit( vertices[0] );
            visit( vertices[1] );
        }
        // The same edge, in the same direction, comes back from several
        // tetrahedra around several vertices: its test against the triangle
        // is made once per direction.
        absl::flat_hash_map< std::uint64_t, std::pair< POSITION, POSITION > > tested;
        while( !stack.empty() )
        {
            const auto vertex = stack.back();
            stack.pop_back();
            for( const auto& corner : solid_.polyhedra_around_vertex( vertex ) )
            {
                const PolyhedronFacet facet{ corner.polyhedron_id,
                    corner.vertex_id };
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    const PolyhedronFacetEdge edge{ facet, k };
                    const auto ends = solid_.polyhedron_facet_edge_vertices( edge );
                    // An edge with either end already in the patch is never cut; at this stage
                    // those ends are the outline vertices.
                    if( patch_->patch_vertex( ends[0] )
                        || patch_->patch_vertex( ends[1] ) )
                    {
                        continue;
                    }
                    // The first end goes in the upper 32 bits, so (5,7) and (7,5) are separate
                    // keys: this is the per-direction caching described above.
                    const auto key =
                        ( static_cast< std::uint64_t >( ends[0] ) << 32 ) | ends[1];
                    auto [found, inserted] = tested.try_emplace( key );
                    if( inserted )
                    {
                        found->second = segment_triangle_intersection_detection(
                            Segment< 3 >{ solid_.point( ends[0] ),
                                solid_.point( ends[1] ) },
                            triangle_ );
                    }
                    const auto [on_segment, on_triangle] = found->second;
                    // An edge that misses the triangle, or runs parallel to it, neither needs a
                    // cut nor extends the flood.
                    if( on_triangle == POSITION::outside
                        || on_triangle == POSITION::parallel )
                    {
                        continue;
                    }
                    // An edge touching the triangle only at one end needs no split, but that end
                    // lies on the patch, so the flood continues from it.
                    if( on_segment == POSITION::vertex0 )
                    {
                        visit( ends[0] );
                    }
                    else if( on_segment == POSITION::vertex1 )
                    {
                        visit( ends[1] );
                    }
                    else if( on_segment == POSITION::inside )
                    {
                        // A crossing edge is queued for splitting, and both its ends are explored,
                        // since the triangle passes between them.
                        crossing.push_back( edge );
                        visit( ends[0] );
                        visit( ends[1] );
                    }
                }
            }
        }
    }

    // Finds where the edge is cut, or nullopt when it needs no cut. The exact segment–triangle
    // test comes first, then a test against the triangle's plane, and last a point for an edge
    // lying along the plane. Any point returned is checked to be on the triangle within
    // GLOBAL_EPSILON.
    std::optional< Point< 3 > > FindAndCutAlongPatchImpl::cut_point(
        const PolyhedronFacetEdge& edge, const Segment< 3 >& segment )
    {
        // Guards a computed point: it must be within tolerance of both the edge and the triangle,
        // or the cut is abandoned with an exception naming the point.
        const auto check = [&]( const Point< 3 >& point, std::string_view open ) {
            if( !is_near_segment( point, segment ) || !is_on_triangle( point ) )
            {
                throw OpenOrvaneException{ "[CutAlongFacet::prepare] Incorrect "
                                           "computation of point",
                    open, point.string(), ")" };
            }
        };
        const auto intersection = segment_triangle_intersection( segment, triangle_ );
        switch( intersection.type )
        {
        case INTERSECTION_TYPE::intersect:
            check( intersection.result.value(), " (" );
            return intersection.result;
        // An inexact intersection is kept only if a point came with it; without one there is
        // nothing to cut at, and the cut fails.
        case INTERSECTION_TYPE::incorrect:
            if( !intersection.result )
            {
                fail();
            }
            check( *intersection.result, "(" );
            return intersection.result;
        // A parallel edge lying wholly on the triangle is part of the patch's surface and is not
        // cut. Any other parallel case is dumped for inspection and fails.
        case INTERSECTION_TYPE::parallel: {
            const auto& ends = segment.vertices();
            if( is_on_triangle( ends[0] ) && is_on_triangle( ends[1] ) )
            {
                return std::nullopt;
            }
            try
            {
                detail::save_patch_cut_failure(
                    solid_, edge.polyhedron_facet.polyhedron_id, *patch_,
                    front_cycles_ );
            }
            catch( const std::exception& error )
            {
                // A dump that cannot be written is only logged, so the fail() below still throws
                // the cut failure and not the file error.
                Logger::log_warn( "[CutAlongPatch::process_prepare] Could not "
                                  "save the failure: ",
                    error.what() );
            }
            fail();
        }
        // "none" from the exact test is not final: the plane test below still finds crossings that
        // lie within tolerance of the triangle.
        case INTERSECTION_TYPE::none:
            break;
        }
        const auto normal = triangle_.normal();
        if( !normal )
        {
            throw OpenOrvaneException{
                "[CutAlongPatch::process_prepare] MacroTriangle has no normal"
            };
        }
        // The plane through the triangle's first corner with its normal.
        const Plane plane{ *normal, triangle_.vertices()[0] };
        const auto crossing = segment_plane_intersection( segment, plane );
        if( crossing.type == INTERSECTION_TYPE::intersect )
        {
            if( !is_on_triangle( crossing.result.value() ) )
            {
                throw OpenOrvaneException{ "[CutAlongPatch::process_prepare] "
                                           "Segment-Plane intersection point is "
                                           "too far from MacroTriangle" };
            }
            return crossing.result;
        }
        // Any plane result other than a crossing or parallel means no cut.
        if( crossing.type != INTERSECTION_TYPE::parallel )
        {
            return std::nullopt;
        }
        const auto& ends = segment.vertices();
        // A parallel edge with an end already on the triangle touches the patch at that end and
        // needs no split.
        if( is_on_triangle( ends[0] ) || is_on_triangle( ends[1] ) )
        {
            return std::nullopt;
        }
        // The edge runs along the triangle's plane without touching it
        // within tolerance: cut it between its points nearest to the two
        // nearest sides of the triangle.
        const auto& corners = triangle_.vertices();
        // Each tuple holds the distance from the edge to one triangle side and the edge's point
        // nearest that side. After sorting, the first two are the nearest sides. For example,
        // distances 0.3, 0.1 and 0.2 use sides 1 and 2, and ties keep side order because the sort
        // is stable.
        std::array< std::tuple< double, Point< 3 > >, 3 > sides;
        for( const local_index_t k : { 0, 1, 2 } )
        {
            const auto [distance, on_edge, on_side] = segment_segment_distance(
                segment, Segment< 3 >{ corners[k], corners[( k + 1 ) % 3] } );
            sides[k] = { distance, on_edge };
        }
        std::stable_sort( sides.begin(), sides.end(),
            []( const auto& lhs, const auto& rhs ) {
                return std::get< 0 >( lhs ) < std::get< 0 >( rhs );
            } );
        return ( std::get< 1 >( sides[0] ) + std::get< 1 >( sides[1] ) ) / 2.;
    }

    // Splits the queued crossing edges one by one. An edge is skipped if its vertex pair was met
    // already, if it touches the patch, or if it no longer exists. An edge whose split is refused
    // goes back to the end of the queue, and every split's new tetrahedra and element origins are
    // added to the result.
    index_t FindAndCutAlongPatchImpl::process_prepare(
        std::deque< PolyhedronFacetEdge >& crossing )
    {
        absl::flat_hash_set< std::pair< index_t, index_t > > met;
        index_t nb_splits{ 0 };
        std::size_t nb_postponed{ 0 };
        while( !crossing.empty() )
        {
            // The number of postponements made so far is compared with the queue length. For
            // example, a single queued edge refused once makes both equal to 1, and the cut fails.
            if( nb_postponed == crossing.size() )
            {
                fail();
            }
            auto edge = crossing.front();
            crossing.pop_front();
            // An edge keeps its vertices when the tetrahedron it was found
            // in is replaced: drop the pairs met already before looking for
            // a live tetrahedron holding it.
            const auto ends = solid_.polyhedron_facet_edge_vertices( edge );
            if( met.contains( std::minmax( ends[0], ends[1] ) )
                || patch_->patch_vertex( ends[0] )
                || patch_->patch_vertex( ends[1] ) )
            {
                continue;
            }
            // Earlier splits replace tetrahedra, so an edge found in a replaced one is looked up
            // again by its vertices. If no live tetrahedron holds the pair, the edge was itself
            // split and is dropped.
            if( !modifier_.is_polyhedron_active(
                    edge.polyhedron_facet.polyhedron_id ) )
            {
                const auto live = solid_.polyhedron_facet_edge_from_vertices( ends );
                if( !live )
                {
                    continue;
                }
                edge = *live;
            }
            met.emplace( std::minmax( ends[0], ends[1] ) );
            const Segment< 3 > segment{ solid_.point( ends[0] ),
                solid_.point( ends[1] ) };
            const auto point = cut_point( edge, segment );
            // A cut at, or within tolerance of, an end would create a zero-length edge, so that
            // edge is left whole.
            if( !point || point->inexact_equal( solid_.point( ends[0] ) )
                || point->inexact_equal( solid_.point( ends[1] ) ) )
            {
                continue;
            }
            // The postponed cut is also kept in the failure record, so a later failure can report
            // it.
            if( !is_split_edge_valid( solid_, edge, *point ) )
            {
                crossing.push_back( edge );
                failure_.postponed_cuts.push_back( { *point, edge } );
                nb_postponed++;
                continue;
            }
            const auto split = modifier_.split_edge( edge, *point );
            nb_splits++;
            // The new vertices are kept for the failure record. The patch later picks up
            // on-triangle vertices as apexes through find_next_cut.
            failure_.split_vertices.push_back( split.new_vertex );
            for( const auto* tetrahedra :
                { &split.first_tetrahedra, &split.second_tetrahedra } )
            {
                result_.tetrahedra.insert(
                    result_.tetrahedra.end(), tetrahedra->begin(), tetrahedra->end() );
            }
            append_origins_of( result_.modified_facets, split.first_facets );
            append_origins_of( result_.modified_facets, split.second_facets );
            append_origins_of( result_.modified_facets, split.created_facets );
            append_origins_of( result_.modified_edges, split.first_edges );
            append_origins_of( result_.modified_edges, split.second_edges );
            append_origins_of( result_.modified_edges, split.created_edges );
        }
        return nb_splits;
    }

    // Advances the front: while cycles remain, the first edge of the last cycle gets an apex and a
    // patch triangle. Closing the last cycle finalises the result. If the front does not close
    // within the step limit, the process throws.
    void FindAndCutAlongPatchImpl::process()
    {
        if( front_cycles_.empty() )
        {
            return;
        }
        // The step limit scales with the outline: 12 boundary edges allow 1200 steps.
        const auto limit = 100 * boundary_edges_.size();
        std::size_t nb_steps{ 0 };
        while( true )
        {
            nb_steps++;
            auto& cycle = front_cycles_.back();
            // A cycle of two or fewer vertices encloses no area, so it is dropped without adding a
            // triangle.
            if( cycle.size() <= 2 )
            {
                front_cycles_.pop_back();
            }
            else
            {
                const auto front = cycle.vertices().front();
                const auto next = *std::next( cycle.vertices().begin() );
                const auto& front_edge = patch_->front_edge( { front, next } );
                // An inner side that is already set means this front edge was closed once before.
                // Adding a second triangle on it would overlap the patch, so the cut fails.
                if( patch_->record( front_edge.record ).inner.polygon_id != NO_ID )
                {
                    fail();
                }
                const auto apex = find_next_cut( patch_->solid_vertex( front ),
                    patch_->solid_vertex( next ), cycle );
                add_patch_triangle( front, next, apex );
            }
            // A front that has just closed is complete, whatever the count.
            if( front_cycles_.empty() )
            {
                finalise();
                return;
            }
            if( nb_steps >= limit )
            {
                throw OpenOrvaneException{ "[FindAndCutAlongPatchImpl::process] "
                                           "Too many steps while cutting along "
                                           "patch. (",
                    triangle_.barycenter().string(), ")" };
            }
        }
    }

    // Sign of the projected triangle (front, next, apex). It is compared with backward_side_ so
    // that apexes behind the front edge are rejected.
    SIDE FindAndCutAlongPatchImpl::apex_side(
        index_t front_vertex, index_t next_vertex, index_t apex ) const
    {
        return triangle_area_sign(
            Triangle< 3 >{ solid_.point( front_vertex ),
                solid_.point( next_vertex ), solid_.point( apex ) },
            projection_axis_ );
    }

    // Among candidates that are already vertices of the current cycle, picks the apex giving the
    // largest triangle with the front edge. A candidate is accepted only if the triangle does not
    // exist yet, no other cycle vertex lies on either new side, and the candidate is not on the
    // backward side.
    std::optional< index_t > FindAndCutAlongPatchImpl::find_cycle_apex(
        index_t front_vertex,
        index_t next_vertex,
        absl::Span< const index_t > candidates,
        const FrontCycle& cycle ) const
    {
        const auto& vertices = cycle.vertices();
        const auto f = vertices.front();
        const auto h = *std::next( vertices.begin() );
        const auto point_of = [&]( index_t patch_vertex ) -> const Point< 3 >& {
            return solid_.point( patch_->solid_vertex( patch_vertex ) );
        };
        // True when a cycle vertex in [begin, end) lies on the segment.
        const auto blocks = [&]( auto begin, auto end, const Segment< 3 >& segment ) {
            for( auto it = begin; it != end; ++it )
            {
                if( is_near_segment( point_of( *it ), segment ) )
                {
                    return true;
                }
            }
            return false;
        };
        std::optional< index_t > best;
        double best_area{ -1. };
        absl::flat_hash_set< index_t > seen;
        for( const auto candidate : candidates )
        {
            // A vertex shared by several tetrahedra around the edge appears once per tetrahedron,
            // so only its first occurrence is weighed.
            if( !seen.insert( candidate ).second )
            {
                continue;
            }
            const auto g = patch_->patch_vertex( candidate );
            if( !g )
            {
                continue;
            }
            const auto at = std::find( vertices.begin(), vertices.end(), *g );
            if( at == vertices.end() || patch_->has_triangle( f, h, *g ) )
            {
                continue;
            }
            const auto after_h = std::next( vertices.begin(), 2 );
            // The cycle is split by g. The vertices from after h up to g must stay off the side
            // h–g, and those after g up to the end must stay off the side g–f. Otherwise the new
            // triangle would pass over part of the front.
            if( blocks( after_h, at, Segment< 3 >{ point_of( h ), point_of( *g ) } )
                || blocks( std::next( at ), vertices.end(),
                    Segment< 3 >{ point_of( *g ), point_of( f ) } ) )
            {
                continue;
            }
            if( apex_side( front_vertex, next_vertex, candidate ) == backward_side_ )
            {
                continue;
            }
            const auto area = triangle_area(
                Triangle< 3 >{ solid_.point( candidate ),
                    solid_.point( front_vertex ), solid_.point( next_vertex ) } );
            // The comparison is strict, so among candidates with equal areas the first one met
            // wins.
            if( area > best_area )
            {
                best_area = area;
                best = candidate;
            }
        }
        return best;
    }

    // Gathers the other two vertices of each tetrahedron around the front edge, each pair in index
    // order. A cycle vertex from find_cycle_apex comes first. Failing that, the fallbacks are
    // tried in this order: an unreached vertex on the triangle that is not backward; a cycle
    // vertex on the triangle forming a degenerate triangle with the edge; an unreached vertex on
    // the triangle forming a degenerate one.
    index_t FindAndCutAlongPatchImpl::find_next_cut(
        index_t front_vertex, index_t next_vertex, const FrontCycle& cycle )
    {
        absl::InlinedVector< index_t, 20 > candidates;
        for( const auto tetrahedron :
            solid_.polyhedra_around_edge( { front_vertex, next_vertex } ) )
        {
            absl::InlinedVector< index_t, 2 > others;
            for( const auto vertex : solid_.polyhedron_vertices( tetrahedron ) )
            {
                if( vertex != front_vertex && vertex != next_vertex )
                {
                    others.push_back( vertex );
                }
            }
            std::sort( others.begin(), others.end() );
            candidates.insert( candidates.end(), others.begin(), others.end() );
        }
        if( const auto apex =
                find_cycle_apex( front_vertex, next_vertex, candidates, cycle ) )
        {
            return *apex;
        }
        const auto f = cycle.vertices().front();
        const auto h = *std::next( cycle.vertices().begin() );
        const auto on_triangle = [&]( index_t vertex ) {
            return is_on_triangle( solid_.point( vertex ) );
        };
        const auto degenerate = [&]( index_t vertex ) {
            return is_degenerate( Triangle< 3 >{ solid_.point( front_vertex ),
                solid_.point( next_vertex ), solid_.point( vertex ) } );
        };
        const auto in_cycle_without_triangle = [&]( index_t vertex ) {
            const auto g = patch_->patch_vertex( vertex );
            return g && cycle.contains( *g ) && !patch_->has_triangle( f, h, *g );
        };
        for( const auto candidate : candidates )
        {
            if( !patch_->is_reached( candidate ) && on_triangle( candidate )
                && apex_side( front_vertex, next_vertex, candidate )
                       != backward_side_ )
            {
                return candidate;
            }
        }
        for( const auto candidate : candidates )
        {
            if( in_cycle_without_triangle( candidate ) && on_triangle( candidate )
                && degenerate( candidate ) )
            {
                return candidate;
            }
        }
        for( const auto candidate : candidates )
        {
            if( !patch_->is_reached( candidate ) && on_triangle( candidate )
                && degenerate( candidate ) )
            {
                return candidate;
            }
        }
        // Marks the failure as a blocked front before throwing, so it can be told apart from other
        // failures.
        failure_.front_blocked = true;
        fail();
    }

    // Each apex is reported once in cut_vertices, with itself as its origin, however many patch
    // triangles use it.
    void FindAndCutAlongPatchImpl::perform_one_cut( index_t apex )
    {
        if( apexes_.insert( apex ).second )
        {
            result_.cut_vertices.push_back( { apex, { apex } } );
        }
    }

    // Adds the triangle (front, d, next), where d is the apex's patch vertex. Its edge 2 runs from
    // next to front and becomes the inner side of the front edge; edges 0 and 1 become the new
    // front edges front–d and d–next. The current cycle is then reshaped according to where d
    // falls in it.
    void FindAndCutAlongPatchImpl::add_patch_triangle(
        index_t front, index_t next, index_t apex )
    {
        perform_one_cut( apex );
        const auto d = patch_->find_or_create_vertex( apex );
        const auto triangle = patch_->builder().create_triangle( { front, d, next } );
        auto& record = patch_->record( patch_->front_edge( { front, next } ).record );
        record.inner = PolygonEdge{ triangle, 2 };
        if( record.outer.polygon_id != NO_ID )
        {
            // When the front edge already has a triangle on its outer side, the two triangles are
            // linked as neighbours.
            patch_->link( record.outer, record.inner );
        }
        patch_->mark_reached( apex );
        patch_->add_front_edge( front, d, PolygonEdge{ triangle, 0 }, solid_ );
        patch_->add_front_edge( d, next, PolygonEdge{ triangle, 1 }, solid_ );

        auto& cycle = front_cycles_.back();
        const auto& vertices = cycle.vertices();
        // For a cycle [f,h,a,b,c]: d equal to c clips f; d equal to a clips h; a new d is inserted
        // between f and h. A d elsewhere, such as b, splits off a second cycle, which is pushed
        // last and so is filled next. A three-vertex cycle that already holds d is closed by this
        // triangle and is dropped.
        if( vertices.size() == 3 && cycle.contains( d ) )
        {
            front_cycles_.pop_back();
        }
        else if( vertices.back() == d )
        {
            cycle.remove( front );
        }
        else if( *std::next( vertices.begin(), 2 ) == d )
        {
            cycle.remove( next );
        }
        else if( !cycle.contains( d ) )
        {
            cycle.insert_after( front, d );
        }
        else
        {
            cycle.insert_after( front, d );
            auto piece = cycle.split_at( d );
            front_cycles_.push_back( std::move( piece ) );
        }
    }

    // Collapses solid edges shorter than GLOBAL_EPSILON on the facets the cut touched. A collapse
    // keeps end 0 when that is valid, otherwise end 1. Pairs that cannot be collapsed are listed
    // in short_edges.
    void FindAndCutAlongPatchImpl::collapse_short_edges()
    {
        const auto& edges = solid_.edges();
        const auto& facets = solid_.facets();
        const auto is_short = [&]( index_t a, index_t b ) {
            return point_point_distance( solid_.point( a ), solid_.point( b ) )
                   < GLOBAL_EPSILON;
        };
        std::deque< std::pair< index_t, index_t > > pending;
        absl::flat_hash_set< std::pair< index_t, index_t > > queued;
        for( const auto& entry : result_.modified_facets )
        {
            if( !modifier_.is_facet_active( entry.element ) )
            {
                continue;
            }
            const auto& vertices = facets.facet_vertices( entry.element );
            for( const local_index_t k : { 0, 1, 2 } )
            {
                const auto pair = std::minmax( vertices[k], vertices[( k + 1 ) % 3] );
                if( is_short( pair.first, pair.second ) && queued.insert( pair ).second )
                {
                    pending.push_back( pair );
                }
            }
        }
        // A collapse can make a refused one valid, so every pair is tried
        // again until a whole round collapses nothing.
        bool collapsed{ true };
        while( collapsed && !pending.empty() )
        {
            collapsed = false;
            std::deque< std::pair< index_t, index_t > > refused;
            for( const auto& [first, second] : pending )
            {
                // Vertex ids are mapped through earlier collapses, so a pair whose ends have
                // merged already is skipped.
                const auto a = modifier_.updated_vertex( first );
                const auto b = modifier_.updated_vertex( second );
                if( a == b || !is_short( a, b ) )
                {
                    continue;
                }
                const auto edge = edges.edge_from_vertices( { a, b } );
                if( !edge )
                {
                    continue;
                }
                std::optional< local_index_t > kept;
                if( is_collapse_edge_valid( solid_, *edge, 0 ) )
                {
                    kept = 0;
                }
                else if( is_collapse_edge_valid( solid_, *edge, 1 ) )
                {
                    kept = 1;
                }
                if( !kept )
                {
                    refused.emplace_back( a, b );
                    continue;
                }
                // The surviving vertex is placed at the kept end's position, so that end does not
                // move.
                const auto point = solid_.point( edges.edge_vertices( *edge )[*kept] );
                const auto collapse = modifier_.collapse_edge( *edge, point );
                collapsed = true;
                // The collapsed edge no longer exists, so its entries are dropped, and cut
                // vertices are remapped in case one was merged away.
                std::erase_if( result_.modified_edges,
                    [&]( const ElementEntry& entry ) {
                        return entry.element == *edge;
                    } );
                for( auto& entry : result_.cut_vertices )
                {
                    entry.element = modifier_.updated_vertex( entry.element );
                }
                append_origins( result_.modified_facets, collapse.facets );
                append_origins( result_.modified_edges, collapse.edges );
            }
            pending = std::move( refused );
        }
        for( const auto& [first, second] : pending )
        {
            const auto a = modifier_.updated_vertex( first );
            const auto b = modifier_.updated_vertex( second );
            if( a == b )
            {
                continue;
            }
            if( const auto edge = edges.edge_from_vertices( { a, b } ) )
            {
                result_.short_edges.push_back( *edge );
            }
        }
    }

    // Runs only once, whether reached when the front closes or from fail(). It collapses short
    // edges, merges duplicate entries and drops dead tetrahedra. It then splits the touched facets
    // into those lying on the patch and the rest.
    void FindAndCutAlongPatchImpl::finalise()
    {
        if( finalised_ )
        {
            return;
        }
        finalised_ = true;
        collapse_short_edges();
        detail::merge_element_entries( result_.cut_vertices );
        detail::merge_element_entries( result_.modified_edges );
        detail::merge_element_entries( result_.modified_facets );
        std::erase_if( result_.tetrahedra, [this]( const ElementOrigin& origin ) {
            return !modifier_.is_polyhedron_active( origin.new_element );
        } );

        const auto& patch = patch_->mesh();
        const auto& facets = solid_.facets();
        std::vector< index_t > patch_facets;
        absl::flat_hash_set< index_t > in_patch;
        // Each patch triangle is matched to a solid facet through its updated vertices. A triangle
        // whose corners merged in a collapse, or that has no matching facet, is left out.
        for( index_t triangle = 0; triangle < patch.nb_polygons(); triangle++ )
        {
            PolyhedronFacetVertices vertices;
            for( const local_index_t k : { 0, 1, 2 } )
            {
                vertices.push_back( modifier_.updated_vertex( patch_->solid_vertex(
                    patch.polygon_vertex( { triangle, k } ) ) ) );
            }
            if( vertices[0] == vertices[1] || vertices[1] == vertices[2]
                || vertices[0] == vertices[2] )
            {
                continue;
            }
            if( const auto facet = facets.facet_from_vertices( vertices ) )
            {
                if( in_patch.insert( *facet ).second )
                {
                    patch_facets.push_back( *facet );
                }
            }
        }
        absl::flat_hash_set< index_t > covered;
        std::vector< ElementEntry > others;
        // Inactive facets are dropped. Active ones on the patch move to patch_facets with their
        // origins, and the rest stay as modified_facets.
        for( auto& entry : result_.modified_facets )
        {
            if( !modifier_.is_facet_active( entry.element ) )
            {
                continue;
            }
            if( in_patch.contains( entry.element ) )
            {
                covered.insert( entry.element );
                result_.patch_facets.push_back( std::move( entry ) );
            }
            else
            {
                others.push_back( std::move( entry ) );
            }
        }
        result_.modified_facets = std::move( others );
        // A patch facet that the cut never modified is still reported, with itself as its origin.
        for( const auto facet : patch_facets )
        {
            if( !covered.contains( facet ) )
            {
                result_.patch_facets.push_back( { facet, { facet } } );
            }
        }
    }

    // Finalising first lets the thrown failure carry the partial result as it stood when the cut
    // stopped.
    void FindAndCutAlongPatchImpl::fail()
    {
        finalise();
        failure_.result = result_;
        throw CutPatchException{ failure_ };
    }

    // The result is moved out, so it can be taken only once.
    CutAlongPatchResult FindAndCutAlongPatchImpl::take_result()
    {
        return std::move( result_ );
    }

    namespace detail
    {
        // Writes the failing tetrahedron and the current front cycles to files and returns their
        // names. The process-wide counter gives every dump its own number, even from several
        // threads.
        std::vector< std::string > save_patch_cut_failure(
            const TetrahedralSolid< 3 >& solid,
            index_t tetrahedron,
            const PatchSurface& patch,
            absl::Span< const FrontCycle > cycles )
        {
            const auto number = dump_counter.fetch_add( 1 );
            std::vector< std::string > files = save_tetrahedra(
                solid, { tetrahedron }, absl::StrCat( "tetrahedra_", number ) );
            auto curve = EdgedCurve< 3 >::create();
            auto builder = EdgedCurveBuilder< 3 >::create( *curve );
            for( const auto& cycle : cycles )
            {
                if( cycle.empty() )
                {
                    continue;
                }
                // Each cycle's points are appended in order and chained by edges, and a last edge
                // joins the final point back to the first to close the loop.
                const auto first = curve->nb_vertices();
                for( const auto vertex : cycle.vertices() )
                {
                    builder->create_point(
                        solid.point( patch.solid_vertex( vertex ) ) );
                }
                const auto last = curve->nb_vertices() - 1;
                for( auto v = first; v < last; v++ )
                {
                    builder->create_edge( v, v + 1 );
                }
                builder->create_edge( last, first );
            }
            const auto name = absl::StrCat( "cycles_", number, "_999.oo_edc3d" );
            save_edged_curve( *curve, name );
            files.push_back( name );
            return files;
        }
    } // namespace detail
} // namespace orvane
