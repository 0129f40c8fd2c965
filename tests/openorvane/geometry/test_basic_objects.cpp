/*
 * Tests the basic geometric primitives: bounding boxes, segments, triangles, tetrahedra, planes,
 * lines, rays, spheres and circles. Each test builds small objects from exact coordinates and
 * compares the results with values worked out by hand. Several tests loop over a case table and
 * stream the failing input into the message. Degenerate inputs are checked to give empty results,
 * absent optionals or OpenOrvaneException: empty boxes, zero vectors, collinear or tiny triangles,
 * and overflowing or NaN coordinates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/basic_objects.hpp>

namespace
{
    using P2 = orvane::Point2D;
    using P3 = orvane::Point3D;
    using V3 = orvane::Vector3D;
} // namespace

TEST( BoundingBox, EmptyBoxHoldsNothing )
{
    // A default box is expected to act as a neutral element: it holds no point, meets no box or
    // ray, leaves a union unchanged, and stays empty when extended.
    const orvane::BoundingBox3D empty;
    EXPECT_TRUE( empty.empty() );
    EXPECT_FALSE( empty.contains( P3{} ) );
    orvane::BoundingBox3D unit;
    unit.add_point( P3{} );
    EXPECT_FALSE( empty.intersects( unit ) );
    EXPECT_FALSE( unit.intersects( empty ) );
    EXPECT_FALSE(
        empty.intersects( orvane::Ray3D{ V3{ { 1, 0, 0 } }, P3{} } ) );
    orvane::BoundingBox3D grown = unit;
    grown.add_box( empty );
    EXPECT_EQ( grown.min(), unit.min() );
    EXPECT_EQ( grown.max(), unit.max() );
    orvane::BoundingBox3D extended = empty;
    // Extending an empty box must not turn it into a real box of side 2 around some default point.
    extended.extends( 1 );
    EXPECT_TRUE( extended.empty() );
}

TEST( BoundingBox, ClosedBoxQueries )
{
    orvane::BoundingBox3D box;
    box.add_point( P3{ { 0, 0, 0 } } );
    box.add_point( P3{ { 2, 4, 6 } } );
    // The box spans min (0,0,0) to max (2,4,6), so the center is the midpoint (1,2,3) and the
    // diagonal is max minus min, (2,4,6).
    EXPECT_EQ( box.center(), P3( { 1, 2, 3 } ) );
    EXPECT_EQ( box.diagonal(), V3( { 2, 4, 6 } ) );
    EXPECT_TRUE( box.contains( P3{ { 2, 4, 6 } } ) );
    EXPECT_TRUE( box.contains( P3{ { 0, 2, 3 } } ) );
    // The bounds are closed but exact: even the smallest negative step past the face x = 0 lies
    // outside, so no tolerance is applied.
    EXPECT_FALSE( box.contains( P3{ { -1e-300, 2, 3 } } ) );

    struct Case
    {
        P3 min, max;
        bool intersects;
    };
    // Each case is checked in both directions, so intersects must be symmetric. Touching at a
    // corner or face counts as meeting, while a box starting one ulp past x = 2, or one lying
    // above z = 6, does not.
    const Case cases[] = {
        { P3{ { 2, 4, 6 } }, P3{ { 3, 5, 7 } }, true },      // corner touch
        { P3{ { 2, 0, 0 } }, P3{ { 3, 4, 6 } }, true },      // face touch
        { P3{ { 1, 1, 1 } }, P3{ { 1, 1, 1 } }, true },      // inner point
        { P3{ { -1, -1, -1 } }, P3{ { 9, 9, 9 } }, true },   // enclosing
        { P3{ { std::nextafter( 2., 3. ), 0, 0 } }, P3{ { 3, 4, 6 } },
            false },
        { P3{ { 0, 0, 7 } }, P3{ { 2, 4, 8 } }, false },
    };
    for( const auto& c : cases )
    {
        orvane::BoundingBox3D other;
        other.add_point( c.min );
        other.add_point( c.max );
        EXPECT_EQ( box.intersects( other ), c.intersects ) << c.min.string();
        EXPECT_EQ( other.intersects( box ), c.intersects ) << c.min.string();
    }

    // Inside, the distance is negative: the center (1,2,3) is 1 from its nearest faces x = 0 and x
    // = 2, giving -1. A point on the face z = 6 gives 0. The point (5,8,6) lies 3 past x and 4
    // past y, giving the Euclidean 5. The point (1,-2,3) lies 2 below y = 0.
    EXPECT_DOUBLE_EQ( box.signed_distance( P3{ { 1, 2, 3 } } ), -1 );
    EXPECT_DOUBLE_EQ( box.signed_distance( P3{ { 1, 2, 6 } } ), 0 );
    EXPECT_DOUBLE_EQ( box.signed_distance( P3{ { 5, 8, 6 } } ), 5 );
    EXPECT_DOUBLE_EQ( box.signed_distance( P3{ { 1, -2, 3 } } ), 2 );

    // Extending by 1 moves every face outward by 1, so min drops by 1 and max rises by 1 on each
    // axis.
    box.extends( 1 );
    EXPECT_EQ( box.min(), P3( { -1, -1, -1 } ) );
    EXPECT_EQ( box.max(), P3( { 3, 5, 7 } ) );
}

TEST( BoundingBox, RayAndSegmentTests )
{
    orvane::BoundingBox3D box;
    box.add_point( P3{ { 0, 0, 0 } } );
    box.add_point( P3{ { 1, 1, 1 } } );
    struct Case
    {
        V3 direction;
        P3 origin;
        bool hit;
    };
    // Origins inside the closed box count as hits even when the ray points away, as in the corner
    // cases. Grazing along an edge also counts.
    const Case cases[] = {
        { V3{ { 1, 0, 0 } }, P3{ { -5, 0.5, 0.5 } }, true },
        { V3{ { -1, 0, 0 } }, P3{ { -5, 0.5, 0.5 } }, false }, // behind
        { V3{ { 1, 0, 0 } }, P3{ { 0.5, 0.5, 0.5 } }, true },  // from inside
        { V3{ { 1, 0, 0 } }, P3{ { -5, 1, 1 } }, true },       // along an edge
        { V3{ { 1, 0, 0 } }, P3{ { -5, 1.5, 0.5 } }, false },
        { V3{ { 1, 1, 0 } }, P3{ { -1, 0, 0.5 } }, true },     // through corner
        { V3{ { 1, 1, 0 } }, P3{ { -1.5, 0, 0.5 } }, false },
        { V3{ { 0, 0, 1 } }, P3{ { 1, 1, 1 } }, true },        // starts at corner
        { V3{ { 1, 2, 3 } }, P3{ { 1, 1, 1 } }, true },
    };
    for( const auto& c : cases )
    {
        EXPECT_EQ( box.intersects( orvane::Ray3D{ c.direction, c.origin } ),
            c.hit )
            << c.origin.string() << " -> " << c.direction.string();
    }
    // Segments are finite: one ending exactly on the face x = 0 hits, and one stopping 1e-9 short
    // misses. A zero-length segment inside the box hits.
    EXPECT_TRUE( box.intersects(
        orvane::Segment3D{ P3{ { -1, 0.5, 0.5 } }, P3{ { 0, 0.5, 0.5 } } } ) );
    EXPECT_FALSE( box.intersects( orvane::Segment3D{ P3{ { -1, 0.5, 0.5 } },
        P3{ { -1e-9, 0.5, 0.5 } } } ) );
    EXPECT_TRUE( box.intersects( orvane::Segment3D{ P3{ { 0.2, 0.2, 0.2 } },
        P3{ { 0.2, 0.2, 0.2 } } } ) );
    // This diagonal at z = 0.5 enters and leaves through the vertical edges at (0,0) and (1,1).
    EXPECT_TRUE( box.intersects(
        orvane::Segment3D{ P3{ { -1, -1, 0.5 } }, P3{ { 2, 2, 0.5 } } } ) );
}

TEST( Primitives, SegmentTriangleTetrahedron )
{
    // A 3-4-5 segment: the direction is end minus start, unnormalized. Dividing it by the length 5
    // gives (0.6, 0.8, 0), and the barycenter is the midpoint.
    orvane::Segment3D segment{ P3{ { 0, 0, 0 } }, P3{ { 3, 4, 0 } } };
    EXPECT_EQ( segment.length(), 5 );
    EXPECT_EQ( segment.direction(), V3( { 3, 4, 0 } ) );
    EXPECT_EQ( segment.normalized_direction(), V3( { 0.6, 0.8, 0 } ) );
    EXPECT_EQ( segment.barycenter(), P3( { 1.5, 2, 0 } ) );
    // Index 1 is the end point, so after the change the box spans (0,0,0) to (0,0,2).
    segment.set_point( 1, P3{ { 0, 0, 2 } } );
    EXPECT_EQ( segment.bounding_box().max(), P3( { 0, 0, 2 } ) );
    // A default 2D segment has no direction to normalize, and the call must throw.
    EXPECT_THROW( (void) orvane::Segment2D{}.normalized_direction(),
        orvane::OpenOrvaneException );

    const orvane::Triangle3D triangle{ P3{ { 0, 0, 0 } }, P3{ { 4, 0, 0 } },
        P3{ { 0, 3, 0 } } };
    EXPECT_EQ( triangle.barycenter(), P3( { 4. / 3., 1, 0 } ) );
    // The legs are 4 and 3, so the area is 6 and the longest side is 5. The smallest height is
    // 2·6/5 = 12/5, the height onto the hypotenuse.
    EXPECT_DOUBLE_EQ( triangle.minimum_height(), 12. / 5. );
    ASSERT_TRUE( triangle.normal() );
    // The vertices turn counter-clockwise seen from +z, so the unit normal is +z. The plane passes
    // through the origin, so its constant is 0.
    EXPECT_EQ( *triangle.normal(), V3( { 0, 0, 1 } ) );
    const auto plane = triangle.plane();
    ASSERT_TRUE( plane );
    EXPECT_EQ( plane->normal(), V3( { 0, 0, 1 } ) );
    EXPECT_EQ( plane->plane_constant(), 0 );

    const orvane::Tetrahedron tetrahedron{ P3{ { 0, 0, 0 } },
        P3{ { 4, 0, 0 } }, P3{ { 0, 4, 0 } }, P3{ { 0, 0, 4 } } };
    // The barycenter is the vertex average, (4,4,4)/4 = (1,1,1).
    EXPECT_EQ( tetrahedron.barycenter(), P3( { 1, 1, 1 } ) );
    EXPECT_EQ( tetrahedron.bounding_box().max(), P3( { 4, 4, 4 } ) );
}

TEST( Primitives, DegenerateTrianglesHaveNoNormal )
{
    struct Case
    {
        orvane::Triangle3D triangle;
        bool has_normal;
    };
    // The first three cases are collinear, partly coincident and fully coincident vertices. In
    // every case plane() must agree with normal() on whether a result exists.
    const Case cases[] = {
        { { P3{ { 0, 0, 0 } }, P3{ { 1, 1, 1 } }, P3{ { 2, 2, 2 } } }, false },
        { { P3{ { 0, 0, 0 } }, P3{ { 0, 0, 0 } }, P3{ { 2, 2, 2 } } }, false },
        { { P3{ { 1, 2, 3 } }, P3{ { 1, 2, 3 } }, P3{ { 1, 2, 3 } } }, false },
        // |cross| = 1e-32: not collinear, but under the division guard.
        { { P3{ { 0, 0, 0 } }, P3{ { 1e-16, 0, 0 } }, P3{ { 0, 1e-16, 0 } } },
            false },
        // |cross| = 1e-28: a tiny but valid triangle.
        { { P3{ { 0, 0, 0 } }, P3{ { 1e-14, 0, 0 } }, P3{ { 0, 1e-14, 0 } } },
            true },
        // Exactly non-collinear although nearly flat.
        { { P3{ { 0, 0, 0 } }, P3{ { 1, 0, 0 } }, P3{ { 2, 1e-10, 0 } } },
            true },
    };
    for( const auto& c : cases )
    {
        EXPECT_EQ( c.triangle.normal().has_value(), c.has_normal )
            << c.triangle.vertices()[1].string();
        EXPECT_EQ( c.triangle.plane().has_value(), c.has_normal );
        if( c.has_normal )
        {
            // A present normal is unit length to within 1e-15, even for the 1e-14 triangle.
            EXPECT_NEAR( c.triangle.normal()->length(), 1, 1e-15 );
        }
    }
    const orvane::Triangle2D flat{ P2{ { 0, 0 } }, P2{ { 1, 1 } },
        P2{ { 3, 3 } } };
    // Flat and point-like 2D triangles must give a minimum height of exactly 0, checked with
    // EXPECT_EQ rather than a tolerance.
    EXPECT_EQ( flat.minimum_height(), 0 );
    const orvane::Triangle2D point{ P2{ { 1, 1 } }, P2{ { 1, 1 } },
        P2{ { 1, 1 } } };
    EXPECT_EQ( point.minimum_height(), 0 );
}

// Points of one line through the origin at very different distances: the
// coordinate differences round, so the area computed in doubles leaves a
// large residual although the points are exactly collinear. Only the exact
// test may call such a triangle flat or not; nudging the last point off the
// line must give a normal. Coordinates whose products overflow are refused
// as before, whatever the floating-point area says.
TEST( Primitives, NormalDecidesFlatnessExactlyAcrossScales )
{
    struct Case
    {
        // A direction (p,q,r) and three scales for the vertices. Scaling the small integers by
        // 2^60, 12 or 160 is exact in doubles, so every vertex lies exactly on one line through
        // the origin.
        double p, q, r;
        double first, second, third;
    };
    const Case cases[] = {
        { 1, 3, 5, 0x1p60, 12, 160 },
        { 7, -3, 11, 0x1p60, 24, 320 },
        { -5, 9, 3, 0x1p60, 384, 5120 },
        { 3, 5, -7, 0x1p60, 6, 80 },
    };
    for( const auto& c : cases )
    {
        const auto on_line = [&c]( double scale ) {
            return P3{ { c.p * scale, c.q * scale, c.r * scale } };
        };
        const orvane::Triangle3D flat{ on_line( c.first ), on_line( c.second ),
            on_line( c.third ) };
        EXPECT_FALSE( flat.normal().has_value() ) << c.third;
        // The same points projected onto x and y still lie on a line through the origin, and the
        // 2D minimum height must be exactly 0 too.
        EXPECT_EQ( orvane::Triangle2D( P2{ { c.p * c.first, c.q * c.first } },
                       P2{ { c.p * c.second, c.q * c.second } },
                       P2{ { c.p * c.third, c.q * c.third } } )
                       .minimum_height(),
            0 )
            << c.third;
        auto off = on_line( c.third );
        // Only the z of the third vertex is scaled by 1 + 1e-12, which moves it off the line. The
        // exact test must see this small bend.
        off.set_value( 2, off.value( 2 ) * ( 1 + 1e-12 ) );
        const orvane::Triangle3D bent{ on_line( c.first ), on_line( c.second ), off };
        EXPECT_TRUE( bent.normal().has_value() ) << c.third;
    }
    // From the first vertex the area is about 1e190, but from the last the
    // products reach 1e400.
    const orvane::Triangle3D huge{ P3{ { 0, 0, 0 } }, P3{ { 0, 1, 1 } },
        P3{ { 0, 1e200, 1e200 * ( 1 + 1e-10 ) } } };
    // The overflow is reported by throwing rather than by returning an empty optional.
    EXPECT_THROW( (void) huge.normal(), orvane::OpenOrvaneException );
    const auto nan = std::numeric_limits< double >::quiet_NaN();
    const orvane::Triangle3D undefined{ P3{ { 0, 0, 0 } }, P3{ { 1, 0, 0 } },
        P3{ { 0, 1, nan } } };
    // A NaN coordinate also makes normal() throw rather than return either answer.
    EXPECT_THROW( (void) undefined.normal(), orvane::OpenOrvaneException );
}

TEST( Primitives, PlaneLinesSphereCircle )
{
    // The normal is normalized, so (0,0,-3) becomes (0,0,-1). The constant is minus its dot
    // product with the point: -(-2) = 2.
    const orvane::Plane plane{ V3{ { 0, 0, -3 } }, P3{ { 1, 1, 2 } } };
    EXPECT_EQ( plane.normal(), V3( { 0, 0, -1 } ) );
    EXPECT_EQ( plane.plane_constant(), 2 );
    // A zero normal is refused by throwing, while a default plane faces +z.
    EXPECT_THROW( ( orvane::Plane{ V3{}, P3{} } ), orvane::OpenOrvaneException );
    EXPECT_EQ( orvane::Plane{}.normal(), V3( { 0, 0, 1 } ) );

    // A line built from a segment takes the segment start as its origin and the normalized
    // start-to-end direction.
    const orvane::InfiniteLine3D line{ orvane::Segment3D{ P3{ { 1, 0, 0 } },
        P3{ { 1, 0, 5 } } } };
    EXPECT_EQ( line.direction(), V3( { 0, 0, 1 } ) );
    EXPECT_EQ( line.origin(), P3( { 1, 0, 0 } ) );
    // Direction first, then origin.
    const orvane::Ray3D ray{ V3{ { 2, 0, 0 } }, P3{ { 0, 1, 0 } } };
    // The direction (2,0,0) is normalized to (1,0,0).
    EXPECT_EQ( ray.direction(), V3( { 1, 0, 0 } ) );
    EXPECT_EQ( ray.origin(), P3( { 0, 1, 0 } ) );
    // A zero direction cannot be normalized, so building the ray throws.
    EXPECT_THROW( ( orvane::Ray2D{ orvane::Vector2D{}, P2{} } ),
        orvane::OpenOrvaneException );

    const orvane::Sphere3D sphere{ P3{ { 1, 2, 3 } }, 2 };
    // The sphere box is the center plus or minus the radius on each axis: (1,2,3) ± 2.
    EXPECT_EQ( sphere.bounding_box().min(), P3( { -1, 0, 1 } ) );
    EXPECT_EQ( sphere.bounding_box().max(), P3( { 3, 4, 5 } ) );

    const orvane::Circle flat_circle{ orvane::Plane{ V3{ { 0, 0, 1 } },
                                          P3{ { 1, 1, 1 } } },
        2 };
    // With a +z normal, the circle spans its center ± 2 in x and y and is flat at z = 1.
    EXPECT_EQ( flat_circle.bounding_box().min(), P3( { -1, -1, 1 } ) );
    EXPECT_EQ( flat_circle.bounding_box().max(), P3( { 3, 3, 1 } ) );
    // The normal (1,1,0) normalizes to components √0.5 in x and y. Along each axis the circle
    // reaches radius times √(1 − n_i²). That gives √0.5 in x, and the full radius 1 in z, which is
    // orthogonal to the normal.
    const orvane::Circle tilted{ orvane::Plane{ V3{ { 1, 1, 0 } }, P3{} }, 1 };
    const auto box = tilted.bounding_box();
    EXPECT_NEAR( box.max().value( 0 ), std::sqrt( 0.5 ), 1e-15 );
    EXPECT_NEAR( box.max().value( 2 ), 1, 1e-15 );
}
