/*
 * Classifies how segments, lines, planes and triangles meet, as POSITION values, without building
 * intersection points. Each decision rests on the signs of predicates: the side of each end
 * relative to a plane or line, orient2d for 2-D segments, and orient3d_sign for segments and lines
 * against a triangle's plane and edges. Pair results give the contact on the first object, then on
 * the second. When a segment or line lies in a triangle's plane the question is projected to 2-D
 * along an axis where the triangle keeps its area, and the triangle–triangle test reduces to
 * edge–triangle tests.
 */
#include <openorvane/geometry/intersection_detection.hpp>

#include <algorithm>
#include <array>
#include <optional>

#include <openorvane/geometry/predicates.hpp>

namespace
{
    using orvane::local_index_t;
    using orvane::POSITION;
    using orvane::SIDE;

    SIDE sign_of( double value )
    {
        // Turns a predicate value into a SIDE; negative zero and NaN both fail the two comparisons
        // and map to SIDE::zero.
        if( value > 0 )
        {
            return SIDE::positive;
        }
        if( value < 0 )
        {
            return SIDE::negative;
        }
        return SIDE::zero;
    }

    POSITION position_from_sides( SIDE side0, SIDE side1 )
    {
        // Sides of an object's two ends give the contact on that object: both on the line or plane
        // is parallel, one on it is that end, opposite signs a strict crossing, equal non-zero
        // signs no contact. Example: (zero, negative) gives vertex0, (positive, negative) gives
        // inside.
        if( side0 == SIDE::zero && side1 == SIDE::zero )
        {
            return POSITION::parallel;
        }
        if( side0 == SIDE::zero )
        {
            return POSITION::vertex0;
        }
        if( side1 == SIDE::zero )
        {
            return POSITION::vertex1;
        }
        if( side0 != side1 )
        {
            return POSITION::inside;
        }
        return POSITION::outside;
    }

    orvane::Point< 2 > project( const orvane::Point< 3 >& point, local_index_t axis )
    {
        // Drops the coordinate axis and keeps the next two in cyclic order: axis 2 gives (x, y),
        // axis 0 gives (y, z), axis 1 gives (z, x).
        return orvane::Point< 2 >{ { point.value( ( axis + 1 ) % 3 ),
            point.value( ( axis + 2 ) % 3 ) } };
    }

    /// An axis along which the triangle does not vanish, if any.
    std::optional< local_index_t > projection_axis(
        const orvane::Triangle< 3 >& triangle )
    {
        // Tries z, then x, then y and takes the first whose projected area sign is non-zero;
        // nullopt when every projection has a zero area sign.
        for( const local_index_t axis : { 2, 0, 1 } )
        {
            if( orvane::triangle_area_sign( triangle, axis ) != SIDE::zero )
            {
                return axis;
            }
        }
        return std::nullopt;
    }

    /// True when the 2-D segment touches the closed, non-degenerate 2-D
    /// triangle.
    bool segment_touches_triangle(
        const orvane::Segment< 2 >& segment, const orvane::Triangle< 2 >& triangle )
    {
        // An end inside or on the triangle settles it; a segment with both ends outside can only
        // touch the triangle by meeting an edge, so the three edge tests cover the rest.
        for( const auto& end : segment.vertices() )
        {
            if( orvane::point_triangle_position( end, triangle )
                != POSITION::outside )
            {
                return true;
            }
        }
        const auto& vertices = triangle.vertices();
        for( const local_index_t e : { 0, 1, 2 } )
        {
            const orvane::Segment< 2 > edge{ vertices[e],
                vertices[( e + 1 ) % 3] };
            if( orvane::segment_segment_intersection_detection( segment, edge )
                    .first
                != POSITION::outside )
            {
                return true;
            }
        }
        return false;
    }

    /// Collinear segments (both of positive length) on one line: compares
    /// coordinates along an axis on which the first segment varies.
    std::pair< POSITION, POSITION > collinear_segments(
        const orvane::Segment< 2 >& segment0, const orvane::Segment< 2 >& segment1 )
    {
        const auto& a = segment0.vertices();
        const auto& b = segment1.vertices();
        // Segment0 has positive length, so it varies on x or, failing that, on y; on their common
        // line, order along that axis is order along the line.
        const local_index_t axis = a[0].value( 0 ) != a[1].value( 0 ) ? 0 : 1;
        const auto low = []( const std::array< orvane::Point< 2 >, 2 >& s,
                             local_index_t axis ) {
            return std::min( s[0].value( axis ), s[1].value( axis ) );
        };
        const auto high = []( const std::array< orvane::Point< 2 >, 2 >& s,
                              local_index_t axis ) {
            return std::max( s[0].value( axis ), s[1].value( axis ) );
        };
        // start and end bound the overlap of the two coordinate ranges. Example: [0, 2] and [1, 3]
        // overlap on [1, 2], giving parallel; [0, 2] and [2, 5] share only 2; [0, 2] and [3, 5]
        // are apart.
        const double start = std::max( low( a, axis ), low( b, axis ) );
        const double end = std::min( high( a, axis ), high( b, axis ) );
        if( start > end )
        {
            return { POSITION::outside, POSITION::outside };
        }
        if( start < end )
        {
            return { POSITION::parallel, POSITION::parallel };
        }
        // One shared point: an end of each segment.
        const auto& shared =
            a[0].value( axis ) == start ? a[0] : a[1];
        // shared is the end of segment0 at coordinate start; each segment then reports which of
        // its ends that point is.
        return { orvane::point_segment_position( shared, segment0 ),
            orvane::point_segment_position( shared, segment1 ) };
    }

    /// The position on the triangle where the line through p and q meets
    /// it, for a line that is not in the triangle's plane. The signs of the
    /// volumes (p, q, edge) tell on which side of each edge the line passes.
    POSITION line_crossing_position( const orvane::Point< 3 >& p,
        const orvane::Point< 3 >& q,
        const orvane::Triangle< 3 >& triangle )
    {
        // Each orient3d sign tells on which side of edge e the line passes. Mixed non-zero signs
        // mean it passes outside some edge and misses; a zero marks an edge the line meets.
        const auto& t = triangle.vertices();
        std::array< SIDE, 3 > sides;
        bool positive{ false };
        bool negative{ false };
        for( const local_index_t e : { 0, 1, 2 } )
        {
            sides[e] =
                orvane::detail::orient3d_sign( p, q, t[e], t[( e + 1 ) % 3] );
            positive = positive || sides[e] == SIDE::positive;
            negative = negative || sides[e] == SIDE::negative;
        }
        if( positive && negative )
        {
            return POSITION::outside;
        }
        const bool on0 = sides[0] == SIDE::zero;
        const bool on1 = sides[1] == SIDE::zero;
        const bool on2 = sides[2] == SIDE::zero;
        if( on0 && on1 && on2 )
        {
            return POSITION::parallel;
        }
        // Edge e runs from t[e] to t[e + 1], so edges 2 and 0 share t[0], edges 0 and 1 share
        // t[1], and edges 1 and 2 share t[2].
        if( on2 && on0 )
        {
            return POSITION::vertex0;
        }
        if( on0 && on1 )
        {
            return POSITION::vertex1;
        }
        if( on1 && on2 )
        {
            return POSITION::vertex2;
        }
        if( on0 )
        {
            return POSITION::edge0;
        }
        if( on1 )
        {
            return POSITION::edge1;
        }
        if( on2 )
        {
            return POSITION::edge2;
        }
        return POSITION::inside;
    }
} // namespace

namespace orvane
{
    // The segment's contact with the plane follows from its two ends' sides alone, as for the
    // segment and line below.
    POSITION segment_plane_intersection_detection(
        const Segment< 3 >& segment, const Plane& plane )
    {
        const auto& vertices = segment.vertices();
        return position_from_sides( point_side_to_plane( vertices[0], plane ),
            point_side_to_plane( vertices[1], plane ) );
    }

    POSITION segment_line_intersection_detection(
        const Segment< 2 >& segment, const InfiniteLine< 2 >& line )
    {
        const auto& vertices = segment.vertices();
        return position_from_sides( point_side_to_line( vertices[0], line ),
            point_side_to_line( vertices[1], line ) );
    }

    std::pair< POSITION, POSITION > segment_segment_intersection_detection(
        const Segment< 2 >& segment0, const Segment< 2 >& segment1 )
    {
        const auto& a = segment0.vertices();
        const auto& b = segment1.vertices();
        // A zero-length segment0 is a point: it is reported as its vertex0 at wherever
        // point_segment_position places it on segment1.
        if( a[0] == a[1] )
        {
            const auto position = point_segment_position( a[0], segment1 );
            if( position == POSITION::outside )
            {
                return { POSITION::outside, POSITION::outside };
            }
            return { POSITION::vertex0, position };
        }
        // Likewise for a zero-length segment1, with the roles swapped.
        if( b[0] == b[1] )
        {
            const auto position = point_segment_position( b[0], segment0 );
            if( position == POSITION::outside )
            {
                return { POSITION::outside, POSITION::outside };
            }
            return { position, POSITION::vertex0 };
        }
        // a0 and a1 are the sides of segment0's ends to segment1's line; b0 and b1 those of
        // segment1's ends to segment0's line.
        const auto a0 = sign_of( detail::orient2d( b[0], b[1], a[0] ) );
        const auto a1 = sign_of( detail::orient2d( b[0], b[1], a[1] ) );
        const auto b0 = sign_of( detail::orient2d( a[0], a[1], b[0] ) );
        const auto b1 = sign_of( detail::orient2d( a[0], a[1], b[1] ) );
        // Both ends of segment0 on segment1's line make the segments collinear, decided by
        // comparing coordinates since all sides are zero.
        if( a0 == SIDE::zero && a1 == SIDE::zero )
        {
            return collinear_segments( segment0, segment1 );
        }
        // A segment lying strictly on one side of the other's line cannot meet it.
        if( ( a0 != SIDE::zero && a0 == a1 ) || ( b0 != SIDE::zero && b0 == b1 ) )
        {
            return { POSITION::outside, POSITION::outside };
        }
        // The segments are not collinear and each one's line separates (or
        // touches) the other's ends: they meet at exactly one point.
        return { position_from_sides( a0, a1 ), position_from_sides( b0, b1 ) };
    }

    std::pair< POSITION, POSITION > segment_triangle_intersection_detection(
        const Segment< 3 >& segment, const Triangle< 3 >& triangle )
    {
        const auto& s = segment.vertices();
        const auto& t = triangle.vertices();
        // With no axis to project on, only the two segment ends are tested against the triangle;
        // the first end found on it is reported as that vertex of the segment.
        const auto axis = projection_axis( triangle );
        if( !axis )
        {
            for( const local_index_t v : { 0, 1 } )
            {
                const auto position = point_triangle_position( s[v], triangle );
                if( position != POSITION::outside )
                {
                    return { detail::vertex_position( v ), position };
                }
            }
            return { POSITION::outside, POSITION::outside };
        }
        // Sides of the segment's ends relative to the triangle's plane.
        const auto side0 = detail::orient3d_sign( t[0], t[1], t[2], s[0] );
        const auto side1 = detail::orient3d_sign( t[0], t[1], t[2], s[1] );
        if( side0 == SIDE::zero && side1 == SIDE::zero )
        {
            // A zero-length segment in the plane reduces to a point test.
            if( s[0] == s[1] )
            {
                const auto position = point_triangle_position( s[0], triangle );
                if( position == POSITION::outside )
                {
                    return { POSITION::outside, POSITION::outside };
                }
                return { POSITION::vertex0, position };
            }
            // A coplanar segment and triangle are projected along the chosen axis, where the
            // triangle keeps a non-zero area, and any touch is reported as parallel on both.
            const Segment< 2 > projected_segment{ project( s[0], *axis ),
                project( s[1], *axis ) };
            const Triangle< 2 > projected_triangle{ project( t[0], *axis ),
                project( t[1], *axis ), project( t[2], *axis ) };
            if( segment_touches_triangle( projected_segment, projected_triangle ) )
            {
                return { POSITION::parallel, POSITION::parallel };
            }
            return { POSITION::outside, POSITION::outside };
        }
        // Both ends strictly on the same side of the plane: no contact.
        if( side0 != SIDE::zero && side0 == side1 )
        {
            return { POSITION::outside, POSITION::outside };
        }
        // Exactly one end lies in the plane, since both were handled above, so contact can only be
        // at that end; its place on the triangle is the second result.
        if( side0 == SIDE::zero || side1 == SIDE::zero )
        {
            const local_index_t end = side0 == SIDE::zero ? 0 : 1;
            const auto position = point_triangle_position( s[end], triangle );
            if( position == POSITION::outside )
            {
                return { POSITION::outside, POSITION::outside };
            }
            return { detail::vertex_position( end ), position };
        }
        // The segment crosses the plane strictly between its ends: the
        // crossing point's position follows from the line's position.
        const auto position =
            line_crossing_position( s[0], s[1], triangle );
        if( position == POSITION::outside )
        {
            return { POSITION::outside, POSITION::outside };
        }
        // The crossing lies strictly between the segment's ends, hence inside on the segment.
        return { POSITION::inside, position };
    }

    POSITION line_triangle_intersection_detection(
        const InfiniteLine< 3 >& line, const Triangle< 3 >& triangle )
    {
        // A triangle with no usable projection axis is reported as outside for any line.
        const auto axis = projection_axis( triangle );
        if( !axis )
        {
            return POSITION::outside;
        }
        const auto& t = triangle.vertices();
        // p and q are two points of the line, one direction apart; if either leaves the triangle's
        // plane the line crosses it and the edge volumes decide the position.
        const Point< 3 > p = line.origin();
        const Point< 3 > q = line.origin() + line.direction();
        const auto side_p = detail::orient3d_sign( t[0], t[1], t[2], p );
        const auto side_q = detail::orient3d_sign( t[0], t[1], t[2], q );
        if( side_p != SIDE::zero || side_q != SIDE::zero )
        {
            return line_crossing_position( p, q, triangle );
        }
        // The line lies in the plane: it touches the triangle unless all
        // three vertices are strictly on one side of it.
        const auto p2 = project( p, *axis );
        const auto q2 = project( q, *axis );
        bool positive{ false };
        bool negative{ false };
        // A vertex on the projected line is a touch, and vertices on both sides mean the line cuts
        // the triangle; both are reported as parallel, the answer for a line in the plane that
        // meets the triangle.
        for( const auto& vertex : t )
        {
            const auto side =
                sign_of( detail::orient2d( p2, q2, project( vertex, *axis ) ) );
            if( side == SIDE::zero )
            {
                return POSITION::parallel;
            }
            positive = positive || side == SIDE::positive;
            negative = negative || side == SIDE::negative;
        }
        return positive && negative ? POSITION::parallel : POSITION::outside;
    }

    bool triangle_triangle_intersection_detection(
        const Triangle< 3 >& triangle0, const Triangle< 3 >& triangle1 )
    {
        // Closed triangles meet exactly when an edge of one meets the other:
        // an end of their common part always lies on an edge.
        if( !triangle0.bounding_box().intersects( triangle1.bounding_box() ) )
        {
            // Disjoint bounding boxes rule out any contact before the edge tests.
            return false;
        }
        // Each triangle's edges are tested in turn against the other triangle; the first edge with
        // any contact ends the search.
        for( const auto* pair : { &triangle0, &triangle1 } )
        {
            const auto& edges_of = *pair;
            // other is the triangle whose edges are not being walked in this pass.
            const auto& other = pair == &triangle0 ? triangle1 : triangle0;
            const auto& v = edges_of.vertices();
            for( const local_index_t e : { 0, 1, 2 } )
            {
                const Segment< 3 > edge{ v[e], v[( e + 1 ) % 3] };
                if( segment_triangle_intersection_detection( edge, other ).first
                    != POSITION::outside )
                {
                    return true;
                }
            }
        }
        return false;
    }
} // namespace orvane
