/*
 * Builds reproducible scenes of crossing triangulated surfaces in four families: random planes,
 * near-parallel planes, a bumpy horizon cut by faults, and close or coplanar sheets. Each family
 * function seeds one SceneRandom and draws every choice from it in a fixed order, so a family and
 * seed always give the same scene, and reordering draws changes the scene. Surfaces are assembled
 * as SurfaceSoup grids of points and triangles, shaped by an offset function, and only then turned
 * into TriangulatedSurface meshes. crossing_scene initialises the mesh library and dispatches on
 * the family. Each scene carries a bounding box, a metric, a description and its surfaces.
 */
#include <tests/support/crossing_scenes.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

#include <absl/strings/str_cat.h>

#include <openorvane/mesh/mesh_library.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

namespace
{
    using orvane::index_t;
    using orvane::test::SceneRandom;
    using V3 = std::array< double, 3 >;

    // Small vector arithmetic on plain arrays, enough to place grids without building library
    // points until the mesh is made.
    V3 operator+( const V3& a, const V3& b )
    {
        return { a[0] + b[0], a[1] + b[1], a[2] + b[2] };
    }

    V3 operator-( const V3& a, const V3& b )
    {
        return { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    }

    V3 operator*( const V3& a, double s )
    {
        return { a[0] * s, a[1] * s, a[2] * s };
    }

    double dot( const V3& a, const V3& b )
    {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    }

    V3 cross( const V3& a, const V3& b )
    {
        return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
            a[0] * b[1] - a[1] * b[0] };
    }

    // std::sqrt is exactly rounded (IEEE 754), so normalised vectors are
    // the same on every machine.
    V3 normalized( const V3& a )
    {
        return a * ( 1. / std::sqrt( dot( a, a ) ) );
    }

    /// A random unit vector, by rejection from the cube [-1, 1]^3.
    V3 random_direction( SceneRandom& random )
    {
        while( true )
        {
            const V3 candidate{ random.uniform( -1, 1 ), random.uniform( -1, 1 ),
                random.uniform( -1, 1 ) };
            const auto squared = dot( candidate, candidate );
            // Keeping only candidates inside the unit ball makes the direction uniform on the
            // sphere. Rejecting a squared length of 0.01 or less avoids dividing by a near-zero
            // length.
            if( squared > 0.01 && squared <= 1. )
            {
                return candidate * ( 1. / std::sqrt( squared ) );
            }
        }
    }

    /// A random unit vector perpendicular to the unit vector `normal`.
    V3 random_tangent( SceneRandom& random, const V3& normal )
    {
        while( true )
        {
            const auto candidate = random_direction( random );
            // Removing the component along normal leaves the part in the tangent plane. Candidates
            // almost parallel to normal, with a tangent of squared length 0.01 or less, are drawn
            // again.
            const auto tangent = candidate - normal * dot( candidate, normal );
            if( dot( tangent, tangent ) > 0.01 )
            {
                return normalized( tangent );
            }
        }
    }

    /// Vertices and triangles of one surface under construction.
    struct SurfaceSoup
    {
        std::vector< V3 > points;
        std::vector< std::array< index_t, 3 > > triangles;

        /// A grid of nu x nv cells, each cut in two triangles whose normals
        /// follow u x v: vertex (i, j) at corner + u * (i / nu) + v * (j / nv)
        /// moved by `offset` (i, j).
        void add_grid( const V3& corner,
            const V3& u,
            const V3& v,
            index_t nu,
            index_t nv,
            const std::function< V3( index_t, index_t ) >& offset )
        {
            // first offsets the new grid's indices so that several grids can share one soup.
            const auto first = static_cast< index_t >( points.size() );
            for( index_t j = 0; j <= nv; j++ )
            {
                for( index_t i = 0; i <= nu; i++ )
                {
                    // The offset is added after the planar position, so it can bend the grid out
                    // of its plane.
                    points.push_back( corner + u * ( static_cast< double >( i ) / nu )
                                      + v * ( static_cast< double >( j ) / nv )
                                      + offset( i, j ) );
                }
            }
            const auto id = [first, nu]( index_t i, index_t j ) {
                // Row-major index with nu + 1 vertices per row.
                return first + i + ( nu + 1 ) * j;
            };
            for( index_t j = 0; j < nv; j++ )
            {
                for( index_t i = 0; i < nu; i++ )
                {
                    // Corners (i, j), (i+1, j), (i+1, j+1), and then (i, j), (i+1, j+1), (i, j+1),
                    // both run counterclockwise in the (u, v) frame, which gives normals along u x
                    // v.
                    triangles.push_back( { id( i, j ), id( i + 1, j ), id( i + 1, j + 1 ) } );
                    triangles.push_back( { id( i, j ), id( i + 1, j + 1 ), id( i, j + 1 ) } );
                }
            }
        }

        std::unique_ptr< orvane::TriangulatedSurface< 3 > > mesh() const
        {
            auto surface = orvane::TriangulatedSurface< 3 >::create();
            auto builder = orvane::TriangulatedSurfaceBuilder< 3 >::create( *surface );
            for( const auto& point : points )
            {
                builder->create_point( orvane::Point< 3 >{ point } );
            }
            for( const auto& triangle : triangles )
            {
                builder->create_triangle( triangle );
            }
            // Adjacencies are computed once all triangles exist.
            builder->compute_polygon_adjacencies();
            return surface;
        }
    };

    std::function< V3( index_t, index_t ) > flat()
    {
        // Leaves the grid in its plane.
        return []( index_t, index_t ) { return V3{ 0, 0, 0 }; };
    }

    /// Offsets along the normal from a few random smooth bumps over the
    /// grid (radii of a quarter to half of the side), scaled so that the
    /// largest reaches `amplitude`: the surface leaves its plane by up to
    /// that much while staying smooth at the scale of its cells.
    std::function< V3( index_t, index_t ) > bumps(
        SceneRandom& random, const V3& normal, index_t cells, double amplitude )
    {
        struct Bump
        {
            double x, y, radius, height;
        };
        // Draws two to four bumps. Their centres are fractions of the grid side, in [0, 1], and so
        // are their radii.
        std::vector< Bump > list( random.integer( 2, 4 ) );
        for( auto& bump : list )
        {
            bump = { random.uniform( 0, 1 ), random.uniform( 0, 1 ),
                random.uniform( 0.25, 0.5 ), random.uniform( -1, 1 ) };
        }
        const auto height = [list, cells]( index_t i, index_t j ) {
            double z{ 0 };
            for( const auto& bump : list )
            {
                const auto dx = static_cast< double >( i ) / cells - bump.x;
                const auto dy = static_cast< double >( j ) / cells - bump.y;
                // ratio is the squared distance over the squared radius. The profile (1 - ratio)^2
                // is zero at and beyond the radius, and flat there, so each bump joins the plane
                // without a crease.
                const auto ratio = ( dx * dx + dy * dy ) / ( bump.radius * bump.radius );
                if( ratio < 1 )
                {
                    z += bump.height * ( 1 - ratio ) * ( 1 - ratio );
                }
            }
            return z;
        };
        // The largest absolute height is measured only on the grid nodes, the only places where
        // the offset is ever evaluated.
        double largest{ 0 };
        for( index_t j = 0; j <= cells; j++ )
        {
            for( index_t i = 0; i <= cells; i++ )
            {
                largest = std::max( largest, std::abs( height( i, j ) ) );
            }
        }
        // Scaling makes the largest node offset exactly amplitude. If the bumps cancel to zero at
        // every node, the scale is 0 and the grid stays flat.
        const auto scale = largest > 0 ? amplitude / largest : 0.;
        return [height, normal, scale]( index_t i, index_t j ) {
            return normal * ( scale * height( i, j ) );
        };
    }

    orvane::BoundingBox< 3 > box( const V3& low, const V3& high )
    {
        orvane::BoundingBox< 3 > result;
        result.add_point( orvane::Point< 3 >{ low } );
        result.add_point( orvane::Point< 3 >{ high } );
        return result;
    }

    /// A square grid of the given side and cells centred at `centre` in the
    /// plane of the normal, turned at random in that plane.
    void add_square( SurfaceSoup& soup,
        SceneRandom& random,
        const V3& centre,
        const V3& normal,
        double side,
        index_t cells,
        bool bumpy )
    {
        const auto u = random_tangent( random, normal );
        // v = normal x u completes a right-handed frame with u x v = normal, so the grid's
        // triangles face along the given normal.
        const auto v = cross( normal, u );
        // The corner is half a side back along both u and v, which centres the square on centre.
        const auto corner = centre - u * ( side / 2 ) - v * ( side / 2 );
        const auto cell = side / cells;
        // Bumps reach a fifth of a cell: a side of 1.2 with 8 cells gives cells of 0.15 and an
        // amplitude of 0.03.
        soup.add_grid( corner, u * side, v * side, cells, cells,
            bumpy ? bumps( random, normal, cells, cell / 5 ) : flat() );
    }

    constexpr double PLANE_SIDE = 1.2;

    orvane::test::CrossingScene random_planes( std::uint64_t seed )
    {
        SceneRandom random{ seed };
        orvane::test::CrossingScene scene;
        // A square reaches at most 0.6 * sqrt(2), about 0.85, from its centre. With centres in
        // [0.35, 0.65]^3, every square stays within -0.5 to 1.5, inside this box.
        scene.box = box( { -1, -1, -1 }, { 2, 2, 2 } );
        scene.metric = 0.1;
        const auto nb_planes = random.integer( 3, 6 );
        // The bumpy choice is drawn once and holds for every plane of the scene.
        const auto bumpy = random.uniform() < 0.5;
        scene.description = absl::StrCat( "F1 seed ", seed, ": ", nb_planes,
            bumpy ? " bumpy" : " exact", " planes of" );
        for( std::uint64_t p = 0; p < nb_planes; p++ )
        {
            const auto normal = random_direction( random );
            const V3 centre{ random.uniform( 0.35, 0.65 ), random.uniform( 0.35, 0.65 ),
                random.uniform( 0.35, 0.65 ) };
            // Each plane draws its own resolution of 8 or 12 cells, which is appended to the
            // description.
            const index_t cells = random.uniform() < 0.5 ? 8 : 12;
            absl::StrAppend( &scene.description, " ", cells );
            SurfaceSoup soup;
            add_square( soup, random, centre, normal, PLANE_SIDE, cells, bumpy );
            scene.surfaces.push_back( soup.mesh() );
        }
        absl::StrAppend( &scene.description, " cells" );
        return scene;
    }

    orvane::test::CrossingScene near_parallel_planes( std::uint64_t seed )
    {
        SceneRandom random{ seed };
        orvane::test::CrossingScene scene;
        scene.box = box( { -1, -1, -1 }, { 2, 2, 2 } );
        scene.metric = 0.1;
        const auto nb_planes = random.integer( 3, 5 );
        const auto spread_degrees = random.uniform( 1, 5 );
        // The spread is converted to radians because it scales a unit tangent below.
        const auto spread = spread_degrees * std::numbers::pi / 180;
        const auto steep = random.uniform() < 0.5;
        const auto bumpy = random.uniform() < 0.25;
        const auto base = random_direction( random );
        const V3 middle{ 0.5, 0.5, 0.5 };
        scene.description = absl::StrCat( "F2 seed ", seed, ": ", nb_planes,
            bumpy ? " bumpy" : " exact", " planes within ", spread_degrees, " degrees",
            steep ? " and a steep plane" : "", ", cells" );
        for( std::uint64_t p = 0; p < nb_planes; p++ )
        {
            // Tilting the base normal by m along a tangent turns it by
            // atan( m ), about m for these small angles.
            const auto tilt = random_tangent( random, base );
            // Each normal leans at most spread / 2 from base, so two planes differ by up to about
            // spread. With a spread of 4 degrees, each plane is within about 2 degrees of base.
            const auto normal =
                normalized( base + tilt * random.uniform( 0, spread / 2 ) );
            const auto shift = random_tangent( random, base );
            // Centres move at most 0.01 along base and 0.1 sideways, so the squares of side 1.2
            // overlap over most of their area.
            const auto centre = middle + base * random.uniform( -0.01, 0.01 )
                                + shift * random.uniform( 0, 0.1 );
            const index_t cells = random.uniform() < 0.5 ? 8 : 12;
            absl::StrAppend( &scene.description, " ", cells );
            SurfaceSoup soup;
            add_square( soup, random, centre, normal, PLANE_SIDE, cells, bumpy );
            scene.surfaces.push_back( soup.mesh() );
        }
        if( steep )
        {
            const auto across = random_tangent( random, base );
            // A base component t in [-0.5, 0.5] keeps this normal at least atan( 1 / 0.5 ), about
            // 63 degrees, away from base, so the plane cuts steeply across the others. This plane
            // is never bumpy.
            const auto normal = normalized( across + base * random.uniform( -0.5, 0.5 ) );
            const index_t cells = random.uniform() < 0.5 ? 8 : 12;
            absl::StrAppend( &scene.description, " steep ", cells );
            SurfaceSoup soup;
            add_square( soup, random, middle, normal, PLANE_SIDE, cells, false );
            scene.surfaces.push_back( soup.mesh() );
        }
        return scene;
    }

    orvane::test::CrossingScene faulted_horizon( std::uint64_t seed )
    {
        SceneRandom random{ seed };
        orvane::test::CrossingScene scene;
        scene.box = box( { -1, -1, -1 }, { 3, 3, 2 } );
        scene.metric = 0.1;
        constexpr index_t HORIZON_CELLS = 40;
        constexpr double HORIZON_SIDE = 2;
        constexpr double HORIZON_HEIGHT = 0.5;
        struct Bump
        {
            double x, y, radius, height;
        };
        std::vector< Bump > bumps( random.integer( 2, 5 ) );
        for( auto& bump : bumps )
        {
            // Bump centres fall anywhere on the horizon's [0, 2] square, and heights of up to 0.1
            // either way keep the horizon near z = 0.5.
            bump = { random.uniform( 0, HORIZON_SIDE ), random.uniform( 0, HORIZON_SIDE ),
                random.uniform( 0.3, 0.8 ), random.uniform( -0.1, 0.1 ) };
        }
        SurfaceSoup horizon;
        // Cells are 0.05 wide, and the offset below evaluates the bumps at node (i, j) using this
        // spacing.
        const auto cell = HORIZON_SIDE / HORIZON_CELLS;
        horizon.add_grid( { 0, 0, HORIZON_HEIGHT }, { HORIZON_SIDE, 0, 0 },
            { 0, HORIZON_SIDE, 0 }, HORIZON_CELLS, HORIZON_CELLS,
            [&bumps, cell]( index_t i, index_t j ) {
                double z{ 0 };
                for( const auto& bump : bumps )
                {
                    const auto dx = i * cell - bump.x;
                    const auto dy = j * cell - bump.y;
                    const auto ratio = ( dx * dx + dy * dy ) / ( bump.radius * bump.radius );
                    if( ratio < 1 )
                    {
                        z += bump.height * ( 1 - ratio ) * ( 1 - ratio );
                    }
                }
                return V3{ 0, 0, z };
            } );
        scene.surfaces.push_back( horizon.mesh() );
        const auto nb_faults = random.integer( 1, 3 );
        scene.description = absl::StrCat( "F3 seed ", seed, ": horizon with ",
            bumps.size(), " bumps cut by ", nb_faults, " faults:" );
        for( std::uint64_t f = 0; f < nb_faults; f++ )
        {
            // strike is a random horizontal unit vector because it is drawn perpendicular to z.
            const auto strike = random_tangent( random, { 0, 0, 1 } );
            const auto dip = normalized(
                V3{ -strike[1], strike[0], 0 } * random.uniform( 0.2, 0.8 ) + V3{ 0, 0, 1 } );
            const auto normal = cross( strike, dip );
            const V3 centre{ random.uniform( 0.4, 1.6 ), random.uniform( 0.4, 1.6 ),
                HORIZON_HEIGHT };
            const auto ends_inside = random.uniform() < 0.4;
            // A fault that does not end inside the horizon gets length 3, more than the horizon's
            // side of 2.
            const auto length = ends_inside ? random.uniform( 0.6, 1.2 ) : 3.;
            const auto curvature = random.uniform() < 0.5 ? random.uniform( -0.15, 0.15 ) : 0.;
            constexpr double HEIGHT = 1.;
            // Cells along strike come out about 0.1 long: a length of 0.85 gives 8.5 + 0.5,
            // truncated to 9 cells.
            const auto along = static_cast< index_t >( length / 0.1 + 0.5 );
            constexpr index_t DOWN = 10;
            absl::StrAppend( &scene.description, " length ", length,
                curvature != 0 ? " curved" : " planar", ends_inside ? " ending inside;" : ";" );
            SurfaceSoup fault;
            // The fault is centred at the horizon's base height and reaches HEIGHT / 2 along dip
            // above and below it, so it crosses the horizon.
            const auto corner = centre - strike * ( length / 2 ) - dip * ( HEIGHT / 2 );
            fault.add_grid( corner, strike * length, dip * HEIGHT, along, DOWN,
                [normal, curvature, along]( index_t i, index_t ) {
                    const auto s = static_cast< double >( i ) / along - 0.5;
                    // Curved faults bow along strike only, by curvature * s^2 with s in [-0.5,
                    // 0.5], so the largest offset, at the ends, is at most 0.15 * 0.25 = 0.0375.
                    return normal * ( curvature * s * s );
                } );
            scene.surfaces.push_back( fault.mesh() );
        }
        return scene;
    }

    orvane::test::CrossingScene close_sheets( std::uint64_t seed, index_t nb_triangles )
    {
        SceneRandom random{ seed };
        orvane::test::CrossingScene scene;
        scene.box = box( { -1, -1, -1 }, { 2, 2, 2 } );
        scene.metric = 0.1;
        // An nb_triangles of 0 selects the default of 2000 triangles.
        const auto total = nb_triangles == 0 ? index_t{ 2000 } : nb_triangles;
        // 0: two parallel sheets a small gap apart; 1: two sheets, one
        // tilted by up to 0.1 degree; 2: two exactly coplanar sheets; 3: an
        // exactly coplanar pair and a third sheet a small gap away.
        const auto mode = random.integer( 0, 3 );
        const index_t nb_sheets = mode == 3 ? 3 : 2;
        constexpr std::array< double, 6 > GAPS{ 1e-7, 2e-7, 5e-7, 1e-6, 2e-6, 5e-6 };
        // The gap is a table entry times a factor in [1, 2), so drawing 1e-6 gives a gap between
        // 1e-6 and 2e-6.
        const auto gap = GAPS[random.integer( 0, GAPS.size() - 1 )] * ( 1 + random.uniform() );
        const auto slope =
            mode == 1 ? random.uniform( -1, 1 ) * 0.1 * std::numbers::pi / 180 : 0.;
        // Each cell holds two triangles, so 2000 triangles over two sheets give 500 cells per
        // sheet.
        const auto per_sheet = static_cast< double >( total ) / ( 2. * nb_sheets );
        // Cells per side n with n * n close to per_sheet.
        auto cells = static_cast< index_t >( std::sqrt( per_sheet ) );
        // Fewer than two cells per side is raised to two. With 500 cells per sheet, the square
        // root 22.36 is truncated to 22.
        cells = cells < 2 ? 2 : cells;
        scene.description = absl::StrCat( "F4 seed ", seed, ": ", nb_sheets, " sheets, ",
            mode == 0   ? "parallel"
            : mode == 1 ? "tilted"
            : mode == 2 ? "coplanar"
                        : "coplanar pair and a parallel",
            mode == 2 ? "" : absl::StrCat( " gap ", gap ), mode == 1 ? absl::StrCat( " slope ", slope ) : "",
            ", about ", 2 * cells * cells * nb_sheets, " triangles" );
        constexpr double HEIGHT = 0.5;
        for( index_t s = 0; s < nb_sheets; s++ )
        {
            // The first sheet spans [0, 1]^2; the others are shifted to
            // overlap it in part, with grids of other sizes so that their
            // vertices do not line up.
            const V3 corner = s == 0 ? V3{ 0, 0, HEIGHT }
                                     : V3{ random.uniform( 0.2, 0.6 ),
                                           random.uniform( -0.3, 0.3 ), HEIGHT };
            // Each sheet adds 0 to 3 cells per direction, which changes its vertex spacing.
            const auto nu = cells + static_cast< index_t >( random.integer( 0, 3 ) );
            const auto nv = cells + static_cast< index_t >( random.integer( 0, 3 ) );
            // Sheet 1 of modes 0 and 1 and sheet 2 of mode 3 lie off the
            // first sheet's plane.
            const auto lifted = ( s == 1 && mode <= 1 ) || s == 2;
            // Only sheet 1 tilts, and slope is non-zero only in mode 1.
            const auto tilt = s == 1 ? slope : 0.;
            SurfaceSoup sheet;
            sheet.add_grid( corner, { 1, 0, 0 }, { 0, 1, 0 }, nu, nv,
                [lifted, tilt, gap, nu]( index_t i, index_t ) {
                    if( !lifted )
                    {
                        return V3{ 0, 0, 0 };
                    }
                    const auto x = static_cast< double >( i ) / nu;
                    // x runs from 0 to 1 across the sheet, so the tilt lowers one end and raises
                    // the other by tilt / 2 about the middle, on top of the gap. For example, a
                    // slope of 0.001 moves the ends by 0.0005.
                    return V3{ 0, 0, gap + tilt * ( x - 0.5 ) };
                } );
            scene.surfaces.push_back( sheet.mesh() );
        }
        return scene;
    }
} // namespace

namespace orvane
{
    namespace test
    {
        // The seed goes through a fixed multiply-and-add before use, and each seed gives one fixed
        // sequence.
        SceneRandom::SceneRandom( std::uint64_t seed )
            : state_( seed * 0x2545F4914F6CDD1DULL + 0x9E3779B97F4A7C15ULL )
        {
        }

        // splitmix64.
        std::uint64_t SceneRandom::next()
        {
            // Each call advances the state by a fixed step and mixes a copy of it, so each output
            // depends only on the seed and the number of earlier calls.
            state_ += 0x9E3779B97F4A7C15ULL;
            auto z = state_;
            z = ( z ^ ( z >> 30 ) ) * 0xBF58476D1CE4E5B9ULL;
            z = ( z ^ ( z >> 27 ) ) * 0x94D049BB133111EBULL;
            return z ^ ( z >> 31 );
        }

        double SceneRandom::uniform()
        {
            // The top 53 bits fit a double exactly; scaled by 2^-53 they give a value in [0, 1).
            return static_cast< double >( next() >> 11 ) * 0x1.0p-53;
        }

        double SceneRandom::uniform( double low, double high )
        {
            return low + ( high - low ) * uniform();
        }

        std::uint64_t SceneRandom::integer( std::uint64_t low, std::uint64_t high )
        {
            // Both ends are included: integer( 3, 6 ) takes next() % 4 and returns 3 to 6.
            return low + next() % ( high - low + 1 );
        }

        // The labels match the prefixes each family writes into its scene description.
        std::string family_name( CrossingFamily family )
        {
            switch( family )
            {
            case CrossingFamily::random_planes:
                return "F1";
            case CrossingFamily::near_parallel_planes:
                return "F2";
            case CrossingFamily::faulted_horizon:
                return "F3";
            case CrossingFamily::close_sheets:
                return "F4";
            }
            // Reached only for a value outside the listed enumerators.
            return "?";
        }

        std::vector< CrossingFamily > crossing_families()
        {
            // Lists every family in F1 to F4 order.
            return { CrossingFamily::random_planes, CrossingFamily::near_parallel_planes,
                CrossingFamily::faulted_horizon, CrossingFamily::close_sheets };
        }

        CrossingScene crossing_scene(
            CrossingFamily family, std::uint64_t seed, index_t nb_triangles )
        {
            // The mesh library is initialised before any family creates a TriangulatedSurface.
            OpenOrvaneMeshLibrary::initialize();
            switch( family )
            {
            case CrossingFamily::random_planes:
                return random_planes( seed );
            case CrossingFamily::near_parallel_planes:
                return near_parallel_planes( seed );
            case CrossingFamily::faulted_horizon:
                return faulted_horizon( seed );
            case CrossingFamily::close_sheets:
                // Only this family uses nb_triangles.
                return close_sheets( seed, nb_triangles );
            }
            // A family value outside the listed cases gives an empty scene.
            return {};
        }
    } // namespace test
} // namespace orvane
