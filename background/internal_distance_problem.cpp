/*
 * Finds the distance defects of one tetrahedron at the scale of a length threshold, and measures
 * tetrahedra so that edits can be judged. Constant tables of local vertex indices drive every
 * loop, so each finder walks its pairs in a fixed order. Each finder appends what it finds to a
 * list owned by the caller and reports only whether that list grew. The two adjacency finders read
 * facet neighbours from the solid instead of coordinates, and both first run a shared cheap check
 * for a neighbour repeated across facets. A squared-bound test can rule out every geometric
 * problem without computing exact distances, while the quality and classification functions reuse
 * the vertex-to-facet and opposite-edge distances.
 */
#include <background/internal_distance_problem.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/predicates.hpp>

namespace
{
    using orvane::local_index_t;

    using LocalEdge = std::array< local_index_t, 2 >;

    /// Each edge with the two vertices it does not hold.
    constexpr std::array< std::pair< LocalEdge, LocalEdge >, 6 > VERTICES_AGAINST_EDGES{ {
        { { 0, 1 }, { 2, 3 } },
        { { 0, 2 }, { 1, 3 } },
        { { 0, 3 }, { 1, 2 } },
        { { 1, 2 }, { 0, 3 } },
        { { 1, 3 }, { 0, 2 } },
        { { 2, 3 }, { 0, 1 } },
    } };

    /// Each vertex with the triangle of the three others.
    constexpr std::array< std::array< local_index_t, 3 >, 4 > FACET_AGAINST_VERTEX{ {
        { 1, 2, 3 },
        { 2, 3, 0 },
        { 3, 0, 1 },
        { 0, 1, 2 },
    } };

    // Each pair splits the four vertices into two disjoint edges, so every edge appears in exactly
    // one pair; the first edge of a pair is the one reported, and a point on the second goes with
    // it.
    constexpr std::array< std::pair< LocalEdge, LocalEdge >, 3 > OPPOSITE_EDGES{ {
        { { 0, 1 }, { 2, 3 } },
        { { 0, 2 }, { 1, 3 } },
        { { 0, 3 }, { 1, 2 } },
    } };

    // The vertex must be a local index from 0 to 3; every caller passes entries of the tables
    // above.
    const orvane::Point< 3 >& vertex_point(
        const orvane::Tetrahedron& tetrahedron, local_index_t vertex )
    {
        return tetrahedron.vertices()[vertex];
    }

    orvane::Segment< 3 > edge_segment(
        const orvane::Tetrahedron& tetrahedron, const LocalEdge& edge )
    {
        return { vertex_point( tetrahedron, edge[0] ),
            vertex_point( tetrahedron, edge[1] ) };
    }

    // Measures a vertex against the triangle of the other three, taken from FACET_AGAINST_VERTEX.
    // Only the first element of the point-to-triangle result, the length, is kept.
    double vertex_facet_distance(
        const orvane::Tetrahedron& tetrahedron, local_index_t vertex )
    {
        const auto& facet = FACET_AGAINST_VERTEX[vertex];
        return std::get< 0 >( orvane::point_triangle_distance(
            vertex_point( tetrahedron, vertex ),
            orvane::Triangle< 3 >{ vertex_point( tetrahedron, facet[0] ),
                vertex_point( tetrahedron, facet[1] ),
                vertex_point( tetrahedron, facet[2] ) } ) );
    }

    // An edge whose ends lie within GLOBAL_EPSILON of each other has no usable direction for a
    // segment-to-segment measure.
    bool is_degenerate_edge(
        const orvane::Tetrahedron& tetrahedron, const LocalEdge& edge )
    {
        return orvane::point_point_distance( vertex_point( tetrahedron, edge[0] ),
                   vertex_point( tetrahedron, edge[1] ) )
               <= orvane::GLOBAL_EPSILON;
    }

    /// The distance between two opposite edges and the closest point of
    /// the second; nothing when an edge is 1e-6 long or shorter.
    std::optional< std::pair< double, orvane::Point< 3 > > > opposite_edges_distance(
        const orvane::Tetrahedron& tetrahedron,
        const std::pair< LocalEdge, LocalEdge >& pair )
    {
        // When either edge collapses, the pair yields nothing, so callers never receive a distance
        // measured from a near-zero segment.
        if( is_degenerate_edge( tetrahedron, pair.first )
            || is_degenerate_edge( tetrahedron, pair.second ) )
        {
            return std::nullopt;
        }
        const auto [distance, on_first, on_second] = orvane::segment_segment_distance(
            edge_segment( tetrahedron, pair.first ),
            edge_segment( tetrahedron, pair.second ) );
        // Only the closest point on the second edge is returned; find_edges_near_edges stores it
        // as the problem's point.
        return std::pair{ distance, on_second };
    }
} // namespace

namespace
{
    /// Whether two facets of the tetrahedron have the same neighbour: an
    /// edge or a vertex adjacency of a tetrahedron to another through
    /// several facets needs one.
    bool has_repeated_neighbour(
        const orvane::TetrahedralSolid< 3 >& solid, orvane::index_t tetrahedron )
    {
        // Boundary facets map to NO_ID, and the comparison below never matches two NO_ID entries,
        // so only a real shared neighbour counts. Example: neighbours {7, NO_ID, 7, 9} return true
        // at f=0, g=2, while {NO_ID, NO_ID, 5, 9} return false.
        std::array< orvane::index_t, 4 > neighbours;
        for( const orvane::local_index_t f : { 0, 1, 2, 3 } )
        {
            neighbours[f] = solid.polyhedron_adjacent( { tetrahedron, f } ).value_or(
                orvane::NO_ID );
        }
        // The loops with f < g compare all six unordered pairs of facets.
        for( const orvane::local_index_t f : { 0, 1, 2 } )
        {
            for( auto g = static_cast< orvane::local_index_t >( f + 1 ); g < 4; g++ )
            {
                if( neighbours[f] != orvane::NO_ID && neighbours[f] == neighbours[g] )
                {
                    return true;
                }
            }
        }
        return false;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        // The checks run from cheapest to dearest and return false at the first bound not surely
        // exceeded, so true means every bound passed.
        bool is_clear_of_distance_problems( const Tetrahedron& tetrahedron, double threshold )
        {
            // The negated comparison makes a NaN threshold return false, as well as a negative
            // one.
            if( !( threshold >= 0. ) )
            {
                return false;
            }
            // Every bound is compared squared, against twice the threshold.
            const auto bound2 = 4. * threshold * threshold;
            const auto& v = tetrahedron.vertices();
            for( const auto& edge : TETRAHEDRON_EDGES )
            {
                // A squared length above (2t)^2 means a length above 2t. Example: a threshold of
                // 0.1 gives bound2 0.04, and an edge of length 0.2 has length2 0.04, which is not
                // greater, so the tetrahedron is not declared clear. NaN coordinates also fail
                // these negated tests.
                if( !( Vector< 3 >{ v[edge[0]], v[edge[1]] }.length2() > bound2 ) )
                {
                    return false;
                }
            }
            // Twice the area of each facet, and the distance from each of its
            // vertices to the line of the opposite side: twice the area over
            // that side's length.
            std::array< double, 4 > doubled_areas2;
            // doubled_areas2 is indexed by the vertex the facet is opposite to. All sides are
            // already known to be longer than 2t here, so side2 is positive.
            for( const local_index_t vertex : { 0, 1, 2, 3 } )
            {
                const auto& facet = FACET_AGAINST_VERTEX[vertex];
                const auto& a = v[facet[0]];
                const auto& b = v[facet[1]];
                const auto& c = v[facet[2]];
                const Vector< 3 > ab{ a, b };
                const Vector< 3 > ac{ a, c };
                doubled_areas2[vertex] = ab.cross( ac ).length2();
                for( const auto side2 :
                    { ab.length2(), ac.length2(), Vector< 3 >{ b, c }.length2() } )
                {
                    // The height from a facet vertex to the opposite side's line is 2A / side.
                    // Squared and multiplied out, h > 2t becomes (2A)^2 > 4t^2·side^2, with no
                    // division or square root.
                    if( !( doubled_areas2[vertex] > bound2 * side2 ) )
                    {
                        return false;
                    }
                }
            }
            // Six times the volume: over twice a facet's area it is the
            // distance from the opposite vertex to the facet's plane, over
            // the length of the cross product of two opposite edges it is
            // the distance between their lines.
            const auto volume6 = Vector< 3 >{ v[0], v[1] }.dot(
                Vector< 3 >{ v[0], v[2] }.cross( Vector< 3 >{ v[0], v[3] } ) );
            // Squaring drops the sign, so an inverted tetrahedron is judged like a positive one. A
            // flat one gives 0 and fails the next test.
            const auto volume6_2 = volume6 * volume6;
            for( const auto doubled_area2 : doubled_areas2 )
            {
                // 6V over twice the area is the height from the opposite vertex onto the facet's
                // plane. That height is a lower bound of the vertex's distance to the facet.
                if( !( volume6_2 > bound2 * doubled_area2 ) )
                {
                    return false;
                }
            }
            for( const auto& [first, second] : OPPOSITE_EDGES )
            {
                const Vector< 3 > one{ v[first[0]], v[first[1]] };
                const Vector< 3 > other{ v[second[0]], v[second[1]] };
                // |6V| over the length of the cross product of the two edge directions is the
                // distance between their lines, which bounds the segment distance from below.
                if( !( volume6_2 > bound2 * one.cross( other ).length2() ) )
                {
                    return false;
                }
            }
            return true;
        }

        bool find_short_edges( const Tetrahedron& tetrahedron,
            double threshold,
            InternalDistanceProblems& problems )
        {
            // Recording the size first lets the return value report only this call's additions,
            // even when the list already holds earlier problems.
            const auto size = problems.size();
            for( const auto& edge : TETRAHEDRON_EDGES )
            {
                const auto length = point_point_distance(
                    vertex_point( tetrahedron, edge[0] ),
                    vertex_point( tetrahedron, edge[1] ) );
                // The comparison is inclusive, so with a threshold of 0 coincident vertices are
                // still reported.
                if( length <= threshold )
                {
                    InternalDistanceProblem problem;
                    problem.kind = InternalDistanceProblem::SHORT_EDGE;
                    problem.distance = length;
                    problem.edge = edge;
                    problems.push_back( problem );
                }
            }
            return problems.size() > size;
        }

        bool find_vertices_near_edges( const Tetrahedron& tetrahedron,
            double threshold,
            InternalDistanceProblems& problems )
        {
            const auto size = problems.size();
            for( const auto& [edge, vertices] : VERTICES_AGAINST_EDGES )
            {
                const auto segment = edge_segment( tetrahedron, edge );
                for( const auto vertex : vertices )
                {
                    // This is the distance to the segment, not to its line, so a vertex beyond an
                    // end of the edge is measured to that endpoint.
                    const auto distance = std::get< 0 >( point_segment_distance(
                        vertex_point( tetrahedron, vertex ), segment ) );
                    if( distance <= threshold )
                    {
                        InternalDistanceProblem problem;
                        problem.kind = InternalDistanceProblem::VERTEX_NEAR_EDGE;
                        problem.distance = distance;
                        problem.vertex = vertex;
                        problem.edge = edge;
                        problems.push_back( problem );
                    }
                }
            }
            return problems.size() > size;
        }

        bool find_vertices_near_facets( const Tetrahedron& tetrahedron,
            double threshold,
            InternalDistanceProblems& problems )
        {
            const auto size = problems.size();
            for( const local_index_t vertex : { 0, 1, 2, 3 } )
            {
                // Every vertex is tested, so a squashed tetrahedron can report several vertices,
                // each with its own distance.
                const auto distance = vertex_facet_distance( tetrahedron, vertex );
                if( distance <= threshold )
                {
                    InternalDistanceProblem problem;
                    problem.kind = InternalDistanceProblem::VERTEX_NEAR_FACET;
                    problem.distance = distance;
                    problem.vertex = vertex;
                    problems.push_back( problem );
                }
            }
            return problems.size() > size;
        }

        bool find_edges_near_edges( const Tetrahedron& tetrahedron,
            double threshold,
            InternalDistanceProblems& problems )
        {
            const auto size = problems.size();
            for( const auto& pair : OPPOSITE_EDGES )
            {
                const auto measured = opposite_edges_distance( tetrahedron, pair );
                // measured is empty for a pair with a collapsed edge. Such a pair is never
                // reported, whatever the threshold; find_short_edges reports the collapsed edge
                // instead.
                if( measured && measured->first <= threshold )
                {
                    InternalDistanceProblem problem;
                    problem.kind = InternalDistanceProblem::EDGE_NEAR_EDGE;
                    problem.distance = measured->first;
                    problem.edge = pair.first;
                    problem.point = measured->second;
                    problems.push_back( problem );
                }
            }
            return problems.size() > size;
        }

        bool find_edge_double_adjacencies( const TetrahedralSolid< 3 >& solid,
            index_t tetrahedron,
            InternalDistanceProblems& problems )
        {
            // Both facets through an edge can face one tetrahedron only if two facets share a
            // neighbour, so the quick check spares building slots in the usual case.
            if( !has_repeated_neighbour( solid, tetrahedron ) )
            {
                return false;
            }
            // Two slots per local edge (index into TETRAHEDRON_EDGES): the
            // neighbours across the two facets holding it.
            std::array< std::array< index_t, 2 >, 6 > slots;
            for( auto& slot : slots )
            {
                slot = { NO_ID, NO_ID };
            }
            // Maps a pair of local vertices, in either order, to its position in
            // TETRAHEDRON_EDGES, which is also its slot index.
            const auto edge_index = []( local_index_t a, local_index_t b ) {
                for( const auto e : { 0, 1, 2, 3, 4, 5 } )
                {
                    const auto& edge = TETRAHEDRON_EDGES[e];
                    if( ( edge[0] == a && edge[1] == b ) || ( edge[0] == b && edge[1] == a ) )
                    {
                        return e;
                    }
                }
                return 0;
            };
            // Each edge lies on two facets, so its slot receives at most two neighbours, filling
            // position 0 and then position 1. A boundary facet writes nothing and leaves NO_ID in
            // place.
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                const auto adjacent = solid.polyhedron_adjacent( { tetrahedron, f } );
                if( !adjacent )
                {
                    continue;
                }
                const auto& facet = TETRAHEDRON_FACET_VERTICES[f];
                for( const local_index_t k : { 0, 1, 2 } )
                {
                    // Consecutive facet vertices, wrapping with % 3, give the three sides of the
                    // facet.
                    auto& slot = slots[edge_index( facet[k], facet[( k + 1 ) % 3] )];
                    slot[slot[0] == NO_ID ? 0 : 1] = adjacent.value();
                }
            }
            const auto size = problems.size();
            for( const auto e : { 0, 1, 2, 3, 4, 5 } )
            {
                // An edge on a boundary facet keeps a NO_ID and is never reported. Example: if
                // both facets through edge (0,1) face tetrahedron 12, the slot holds {12, 12} and
                // (0,1) gets an EDGE_DOUBLE_ADJACENCY.
                if( slots[e][0] != NO_ID && slots[e][0] == slots[e][1] )
                {
                    InternalDistanceProblem problem;
                    problem.kind = InternalDistanceProblem::EDGE_DOUBLE_ADJACENCY;
                    problem.edge = TETRAHEDRON_EDGES[e];
                    problems.push_back( problem );
                }
            }
            return problems.size() > size;
        }

        bool find_vertex_triple_adjacencies( const TetrahedralSolid< 3 >& solid,
            index_t tetrahedron,
            InternalDistanceProblems& problems )
        {
            if( !has_repeated_neighbour( solid, tetrahedron ) )
            {
                return false;
            }
            // One slot per local vertex, with room for the neighbours across its three facets.
            std::array< std::array< index_t, 3 >, 4 > slots;
            for( auto& slot : slots )
            {
                slot = { NO_ID, NO_ID, NO_ID };
            }
            for( const local_index_t f : { 0, 1, 2, 3 } )
            {
                const auto adjacent = solid.polyhedron_adjacent( { tetrahedron, f } );
                if( !adjacent )
                {
                    continue;
                }
                for( const auto vertex : TETRAHEDRON_FACET_VERTICES[f] )
                {
                    auto& slot = slots[vertex];
                    // A vertex lies on three facets: a free slot remains.
                    *std::find( slot.begin(), slot.end(), NO_ID ) = adjacent.value();
                }
            }
            const auto size = problems.size();
            for( const local_index_t vertex : { 0, 1, 2, 3 } )
            {
                const auto& slot = slots[vertex];
                // All three facets through the vertex must be interior and face the same
                // neighbour. A boundary facet leaves a NO_ID in the slot and excludes the vertex.
                if( slot[0] != NO_ID && slot[0] == slot[1] && slot[1] == slot[2] )
                {
                    InternalDistanceProblem problem;
                    problem.kind = InternalDistanceProblem::VERTEX_TRIPLE_ADJACENCY;
                    problem.vertex = vertex;
                    problems.push_back( problem );
                }
            }
            return problems.size() > size;
        }

        double internal_distance_quality( const Tetrahedron& tetrahedron )
        {
            // Starting from the largest finite double, std::min keeps the smallest distance
            // measured. Unlike the finders, this measure leaves out edge lengths and
            // vertex-to-edge distances.
            auto quality = std::numeric_limits< double >::max();
            for( const local_index_t vertex : { 0, 1, 2, 3 } )
            {
                quality = std::min( quality, vertex_facet_distance( tetrahedron, vertex ) );
            }
            for( const auto& pair : OPPOSITE_EDGES )
            {
                if( const auto measured = opposite_edges_distance( tetrahedron, pair ) )
                {
                    quality = std::min( quality, measured->first );
                }
            }
            return quality;
        }

        TetrahedronClass classify_tetrahedron( const Tetrahedron& tetrahedron )
        {
            // Only a positive exact sign is taken as is. A zero or negative sign is split further
            // by distance: flat when close to degenerate, inverted otherwise.
            if( tetrahedron_volume_sign( tetrahedron ) == SIDE::positive )
            {
                return TetrahedronClass::positive;
            }
            for( const local_index_t vertex : { 0, 1, 2, 3 } )
            {
                if( vertex_facet_distance( tetrahedron, vertex ) <= GLOBAL_EPSILON )
                {
                    return TetrahedronClass::flat;
                }
            }
            // A tetrahedron flattened with two opposite edges crossing can have every vertex far
            // from the triangle opposite it. This opposite-edge test still marks it flat.
            for( const auto& pair : OPPOSITE_EDGES )
            {
                const auto measured = opposite_edges_distance( tetrahedron, pair );
                if( measured && measured->first <= GLOBAL_EPSILON )
                {
                    return TetrahedronClass::flat;
                }
            }
            return TetrahedronClass::inverted;
        }

        std::optional< index_t > count_flat_tetrahedra(
            absl::Span< const Tetrahedron > tetrahedra )
        {
            // An empty span gives 0. Because the loop returns at the first inverted tetrahedron, a
            // count is only returned when none of them is inverted.
            index_t nb_flat{ 0 };
            for( const auto& tetrahedron : tetrahedra )
            {
                const auto kind = classify_tetrahedron( tetrahedron );
                if( kind == TetrahedronClass::inverted )
                {
                    return std::nullopt;
                }
                if( kind == TetrahedronClass::flat )
                {
                    nb_flat++;
                }
            }
            return nb_flat;
        }
    } // namespace internal
} // namespace orvane
