/*
 * Tests the feature-angle split at three levels: finding sharp vertices on polylines, cutting a
 * triangulated surface along edges where neighbouring polygons bend too far, and splitting a whole
 * BRep into surfaces, lines and corners. Small helpers build polylines, folded grids and needles.
 * Others wrap one mesh or curve into the one-element vector the detail functions take, then read
 * back sharp points or border edges as ordered vectors that compare directly. Model tests build a
 * BRep with build_from, split it, and compare models through signature, which replaces uuids by
 * range positions. Several tests repeat the work in task arenas of one and eight threads and
 * require identical output.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>

#include <conversion/conversion_model_library.hpp>
#include <absl/container/flat_hash_map.h>
#include <absl/strings/str_cat.h>

#include <conversion/feature_angle_split.hpp>
#include <conversion/model_builder_from_meshes.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/conformal_meshes.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <tests/support/surface_fixtures.hpp>

namespace orvane
{
    namespace
    {
        // Fixture whose SetUp runs before every test, so each test can build models and surface
        // meshes without initializing anything itself.
        class FeatureAngleSplitTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ConversionModelLibrary::initialize();
                test::initialize_surface_meshes();
            }
        };

        /// A polyline through the points, edge i from point i to point i + 1.
        std::unique_ptr< EdgedCurve< 3 > > polyline( const std::vector< Point< 3 > >& points )
        {
            // Points are created in input order, so vertex i is points[i]; the edge loop below
            // relies on that numbering.
            auto curve = EdgedCurve< 3 >::create();
            auto builder = EdgedCurveBuilder< 3 >::create( *curve );
            for( const auto& point : points )
            {
                builder->create_point( point );
            }
            // Writing the bound as i + 1 < size keeps the unsigned index from wrapping: with zero
            // or one point, no edge is created.
            for( index_t i = 0; i + 1 < points.size(); i++ )
            {
                builder->create_edge( i, i + 1 );
            }
            return curve;
        }

        // Moves the single curve into a vector because sharp_line_vertices works on a set of
        // lines. The result's points are returned in its vertex order, so expectations must list
        // sharp points in that same order.
        std::vector< Point< 3 > > sharp_points(
            std::unique_ptr< EdgedCurve< 3 > > line, double angle )
        {
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > lines;
            lines.push_back( std::move( line ) );
            const auto sharp = detail::sharp_line_vertices( lines, angle );
            std::vector< Point< 3 > > points;
            for( index_t v = 0; v < sharp->nb_vertices(); v++ )
            {
                points.push_back( sharp->point( v ) );
            }
            return points;
        }

        // Short point constructor for the case tables; z defaults to 0 so planar cases stay
        // readable.
        Point< 3 > p( double x, double y, double z = 0. )
        {
            return Point< 3 >{ { x, y, z } };
        }

        /// A 2 x 1 grid of unit squares whose right column is folded up
        /// about the line x = 1 by `degrees` (0: flat).
        std::unique_ptr< TriangulatedSurface< 3 > > folded_grid( double degrees )
        {
            // Vertex index is 3 * j + i, row by row, so the fold line x = 1 joins vertices 1 and
            // 4. Column i = 2 is rotated about that line at unit distance: at 90 degrees it sits
            // at (1, j, 1).
            const auto radians = degrees * 3.141592653589793 / 180.;
            std::vector< Point< 3 > > points;
            for( index_t j = 0; j <= 1; j++ )
            {
                for( index_t i = 0; i <= 2; i++ )
                {
                    // Only the right column moves; the left square stays flat in z = 0, with
                    // normal (0,0,1).
                    if( i < 2 )
                    {
                        points.push_back( p( i, j ) );
                    }
                    else
                    {
                        points.push_back(
                            p( 1 + std::cos( radians ), j, std::sin( radians ) ) );
                    }
                }
            }
            return test::create_triangulated_surface< 3 >( points, test::grid_triangles( 2, 1 ) );
        }

        /// The polygon edges with no adjacent polygon.
        std::vector< PolygonEdge > border_edges( const SurfaceMesh< 3 >& mesh )
        {
            std::vector< PolygonEdge > borders;
            for( index_t polygon = 0; polygon < mesh.nb_polygons(); polygon++ )
            {
                // Assumes triangles: only local edges 0 to 2 are checked. Edges come out in
                // polygon order, then local edge order, so two results compare equal only if they
                // hold the same edges in the same order.
                for( local_index_t e = 0; e < 3; e++ )
                {
                    if( mesh.is_edge_on_border( { polygon, e } ) )
                    {
                        borders.push_back( { polygon, e } );
                    }
                }
            }
            return borders;
        }

        std::vector< PolygonEdge > split_borders(
            std::unique_ptr< SurfaceMesh< 3 > > mesh, double angle )
        {
            // The mesh is split in place inside the vector, and the borders of that one mesh are
            // read afterwards. A cut edge shows up as a border on both of its polygons.
            std::vector< std::unique_ptr< SurfaceMesh< 3 > > > surfaces;
            surfaces.push_back( std::move( mesh ) );
            detail::split_surfaces_along_sharp_edges( surfaces, angle );
            return border_edges( *surfaces.front() );
        }
    } // namespace

    TEST_F( FeatureAngleSplitTest, ThresholdOfTheDefaultAngleIsJustAboveOneHalf )
    {
        // 0, 120 and 180 degrees map to -1, just over 0.5 and exactly 1. Since 120 maps just above
        // 0.5, a dot product of exactly 0.5 falls below the threshold.
        EXPECT_EQ( detail::feature_angle_threshold( 120. ), 0.5000000000000001 );
        EXPECT_EQ( detail::feature_angle_threshold( 180. ), 1. );
        EXPECT_EQ( detail::feature_angle_threshold( 0. ), -1. );
    }

    TEST_F( FeatureAngleSplitTest, SharpLineVerticesFollowTheAngleRule )
    {
        // Directions (0,1,1) and (-1,0,1) make 60 degrees, and their unit
        // vectors' dot product rounds to exactly 0.5.
        const auto incoming = Vector< 3 >{ { 0., 1., 1. } }.normalize();
        // Checks that the premise of the boundary case holds in doubles. Without exactly 0.5, the
        // 'exactly at the default angle' case would not test the boundary.
        ASSERT_EQ( incoming.dot( Vector< 3 >{ { -3., 0., 3. } }.normalize() ), 0.5 );
        struct Case
        {
            std::string name;
            std::vector< Point< 3 > > points;
            double angle;
            std::vector< Point< 3 > > sharp;
        };
        // Every expectation here treats a vertex as sharp when the dot product of its unit edge
        // directions is at most the threshold. Gentle bend: (1,0) and (1,0.5) give 1/sqrt(1.25),
        // about 0.894, which is above 0.5 at 120 degrees but at most 1 at 180. A straight run
        // gives 1, which is at most 1 only at 180. Fold back: (2,0) then (-1,0) gives -1, which is
        // at most -1 at 0 degrees.
        const std::vector< Case > cases{
            { "straight", { p( 0, 0 ), p( 1, 0 ), p( 2, 0 ) }, 120., {} },
            { "right angle", { p( 0, 0 ), p( 1, 0 ), p( 1, 1 ), p( 1, 2 ) }, 120., { p( 1, 0 ) } },
            // Edges at 120 degrees from each other: dot product 0.5, which
            // the default threshold counts as sharp.
            { "exactly at the default angle", { p( 0, -1, -1 ), p( 0, 0 ), p( -3, 0, 3 ) },
                120., { p( 0, 0 ) } },
            { "gentle bend at the default angle", { p( 0, 0 ), p( 1, 0 ), p( 2, 0.5 ) }, 120.,
                {} },
            { "gentle bend at 180 degrees", { p( 0, 0 ), p( 1, 0 ), p( 2, 0.5 ) }, 180.,
                { p( 1, 0 ) } },
            { "straight at 180 degrees", { p( 0, 0 ), p( 1, 0 ), p( 3, 0 ) }, 180.,
                { p( 1, 0 ) } },
            { "right angle at 0 degrees", { p( 0, 0 ), p( 1, 0 ), p( 1, 1 ) }, 0., {} },
            { "fold back at 0 degrees", { p( 0, 0 ), p( 2, 0 ), p( 1, 0 ) }, 0., { p( 2, 0 ) } },
        };
        for( const auto& test_case : cases )
        {
            EXPECT_EQ( sharp_points( polyline( test_case.points ), test_case.angle ),
                test_case.sharp )
                << test_case.name;
        }
    }

    // At 180 degrees any vertex with two edges would be sharp, straight ones included. An empty
    // result therefore shows that vertex 1, with three edges, and the three free ends are not
    // classified at all.
    TEST_F( FeatureAngleSplitTest, BranchingAndEndVerticesAreNotTested )
    {
        // Three edges from (0,0) at right angles, and the free ends.
        auto curve = polyline( { p( 1, 0 ), p( 0, 0 ), p( 0, 1 ) } );
        auto builder = EdgedCurveBuilder< 3 >::create( *curve );
        const auto extra = builder->create_point( p( -1, 0 ) );
        builder->create_edge( 1, extra );
        EXPECT_TRUE( sharp_points( std::move( curve ), 180. ).empty() );
    }

    TEST_F( FeatureAngleSplitTest, ZeroLengthLineEdgeFailsWithTheDivisionMessage )
    {
        try
        {
            // The repeated point (1,0) makes edge 1 zero length. Normalizing its direction throws,
            // and the test pins the exact message.
            sharp_points( polyline( { p( 0, 0 ), p( 1, 0 ), p( 1, 0 ), p( 2, 0 ) } ), 120. );
            ADD_FAILURE() << "a zero-length edge was accepted";
        }
        catch( const OpenOrvaneException& error )
        {
            EXPECT_EQ( std::string{ error.what() },
                "[Point::operator/] Cannot divide Point by something close to zero" );
        }
    }

    TEST_F( FeatureAngleSplitTest, DegeneratePolygonsTakeTheirNeighboursNormal )
    {
        // Triangle 1 is flat: vertex 3 lies on the diagonal 0-2.
        const auto fan = test::create_triangulated_surface< 3 >(
            { p( 0, 0 ), p( 1, 0 ), p( 1, 1 ), p( 0.5, 0.5 ), p( 0, 1 ) },
            { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 } } );
        // One optional normal per polygon. The flat middle triangle has no normal of its own, yet
        // all three come back set and equal to +z.
        const auto normals = detail::polygon_normals( *fan );
        ASSERT_EQ( normals.size(), 3u );
        for( const auto& normal : normals )
        {
            ASSERT_TRUE( normal );
            EXPECT_EQ( *normal, ( Vector< 3 >{ { 0., 0., 1. } } ) );
        }
        // Hence it is cut like its neighbours: not at all below 180
        // degrees. At 180 even coplanar polygons are separated, but the flat
        // triangle, no wider than anything, stays joined to both neighbours:
        // only the outer border remains.
        EXPECT_EQ( split_borders( fan->clone(), 179. ), border_edges( *fan ) );
        // Compared with the unsplit mesh's borders, so nothing beyond the outer outline may be
        // cut.
        EXPECT_EQ( split_borders( fan->clone(), 180. ), border_edges( *fan ) );
        const auto square = test::create_triangulated_surface< 3 >(
            { p( 0, 0 ), p( 1, 0 ), p( 1, 1 ), p( 0, 1 ) }, { { 0, 1, 2 }, { 0, 2, 3 } } );
        // Two coplanar triangles at 180 degrees: the dot product of 1 reaches the threshold of 1,
        // so the diagonal is cut. That gives 4 outer edges plus the diagonal seen from both sides,
        // 6 in all.
        EXPECT_EQ( split_borders( square->clone(), 180. ).size(), 6u );

        // A region without any normal keeps none and is never cut.
        const auto flat = test::create_triangulated_surface< 3 >(
            { p( 0, 0 ), p( 1, 0 ), p( 2, 0 ), p( 3, 0 ) }, { { 0, 1, 2 }, { 0, 2, 3 } } );
        // Both triangles are collinear, so neither has a normal and no neighbour can lend one.
        const auto none = detail::polygon_normals( *flat );
        EXPECT_FALSE( none[0] );
        EXPECT_FALSE( none[1] );
        EXPECT_EQ( split_borders( flat->clone(), 180. ), border_edges( *flat ) );
    }

    TEST_F( FeatureAngleSplitTest, FoldsAreCutFromBothSidesOnlyWhenSharp )
    {
        const auto flat = folded_grid( 0. );
        const auto outer = border_edges( *flat );
        ASSERT_EQ( outer.size(), 6u );
        // The fold line x = 1 is the edge 1-4: edge 1 of polygon 0 and edge
        // 2 of polygon 3 in the grid numbering.
        struct Case
        {
            double fold;
            double angle;
            bool cut;
        };
        // Normals (0,0,1) and the folded half's normal make the fold angle. At 60.5 degrees their
        // dot product is cos 60.5, about 0.492, just under the 120-degree threshold of just over
        // 0.5, so the fold is cut. At 30 degrees it is about 0.866: kept at 120, but cut at 160.
        // With no fold, the dot product of 1 stays above the 179-degree threshold.
        for( const auto& test_case : { Case{ 90., 120., true }, Case{ 60.5, 120., true },
                 Case{ 30., 120., false }, Case{ 30., 160., true }, Case{ 0., 179., false } } )
        {
            const auto borders = split_borders( folded_grid( test_case.fold ), test_case.angle );
            // A cut turns the fold edge into a border on each side, adding exactly two edges to
            // the six outer ones.
            const auto nb_expected = outer.size() + ( test_case.cut ? 2 : 0 );
            EXPECT_EQ( borders.size(), nb_expected )
                << "fold " << test_case.fold << " angle " << test_case.angle;
            if( test_case.cut )
            {
                EXPECT_NE( std::find( borders.begin(), borders.end(), PolygonEdge{ 0, 1 } ),
                    borders.end() );
                EXPECT_NE( std::find( borders.begin(), borders.end(), PolygonEdge{ 3, 2 } ),
                    borders.end() );
            }
        }
        // At 180 degrees even the flat grid's coplanar neighbours reach the threshold of 1. All
        // four triangles are separated: 4 x 3 = 12 border edges.
        EXPECT_EQ( split_borders( folded_grid( 0. ), 180. ).size(), 12u );
    }

    TEST_F( FeatureAngleSplitTest, CutsDoNotDependOnTheNumberOfThreads )
    {
        // A bumpy grid large enough for many tasks.
        const index_t n = 80;
        auto grid = test::grid_surface< 3 >( n, n );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *grid );
        for( index_t v = 0; v < grid->nb_vertices(); v++ )
        {
            const auto& point = grid->point( v );
            // Heights are multiples of 0.15 between 0 and 1.8 that vary from vertex to vertex, so
            // many edges are sharp and the work spreads over many tasks.
            builder->set_point( v, p( point.value( 0 ), point.value( 1 ),
                                       ( ( v * 7919 ) % 13 ) * 0.15 ) );
        }
        std::vector< std::vector< PolygonEdge > > results;
        for( const int threads : { 1, 8 } )
        {
            // The arena caps the worker count. Each run splits its own clone, so both start from
            // the same mesh.
            tbb::task_arena arena{ threads };
            arena.execute( [&] { results.push_back( split_borders( grid->clone(), 120. ) ); } );
        }
        // Requires that something was cut, so equal results are not just two empty comparisons.
        // Vector equality also requires the same order.
        EXPECT_GT( results[0].size(), border_edges( *grid ).size() );
        EXPECT_EQ( results[0], results[1] );
    }
} // namespace orvane

namespace orvane
{
    namespace
    {
        std::tuple< BRep, ModelMappings > build_from(
            std::vector< std::unique_ptr< SurfaceMesh< 3 > > > surfaces )
        {
            // The pointers are taken from surfaces, which lives until the build returns. The first
            // two arguments are passed empty.
            const auto pointers = detail::mesh_pointers( surfaces );
            return detail::build_brep_from_meshes( {}, {}, pointers );
        }

        /// The model's components in range order with their geometry and
        /// relationships, uuids replaced by range positions: equal for two
        /// models built the same way.
        std::string signature( const BRep& model )
        {
            // Every component gets a name from its type and range position. Two separate builds
            // then give equal text even though their uuids differ.
            absl::flat_hash_map< uuid, std::string > names;
            index_t k = 0;
            for( const auto& corner : model.corners() )
            {
                names[corner.id()] = absl::StrCat( "C", k++ );
            }
            k = 0;
            for( const auto& line : model.lines() )
            {
                names[line.id()] = absl::StrCat( "L", k++ );
            }
            k = 0;
            for( const auto& surface : model.surfaces() )
            {
                names[surface.id()] = absl::StrCat( "S", k++ );
            }
            k = 0;
            for( const auto& block : model.blocks() )
            {
                names[block.id()] = absl::StrCat( "B", k++ );
            }
            std::string text;
            // Appends boundaries, then internals. names.at throws if a related component is not
            // among the model's corners, lines, surfaces or blocks.
            const auto relations = [&]( const uuid& id ) {
                for( const auto& other : model.Relationships::boundaries( id ) )
                {
                    absl::StrAppend( &text, " b", names.at( other.id() ) );
                }
                for( const auto& other : model.internals( id ) )
                {
                    absl::StrAppend( &text, " i", names.at( other.id() ) );
                }
                absl::StrAppend( &text, "\n" );
            };
            for( const auto& corner : model.corners() )
            {
                absl::StrAppend( &text, names[corner.id()], " ", corner.mesh().point( 0 ).string() );
                relations( corner.id() );
            }
            for( const auto& line : model.lines() )
            {
                absl::StrAppend( &text, names[line.id()] );
                const auto& mesh = line.mesh();
                for( index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    // Lines are recorded as the coordinates of each edge's two vertices in edge
                    // order, so a change to any line mesh alters the text.
                    absl::StrAppend( &text, " [", mesh.point( mesh.edge_vertex( { e, 0 } ) ).string(),
                        "|", mesh.point( mesh.edge_vertex( { e, 1 } ) ).string(), "]" );
                }
                relations( line.id() );
            }
            for( const auto& surface : model.surfaces() )
            {
                absl::StrAppend( &text, names[surface.id()] );
                const auto& mesh = surface.mesh();
                for( index_t t = 0; t < mesh.nb_polygons(); t++ )
                {
                    absl::StrAppend( &text, " (" );
                    for( const auto v : mesh.polygon_vertices( t ) )
                    {
                        // Polygons are recorded with vertex indices and coordinates, so a change
                        // in surface vertex numbering also alters the signature.
                        absl::StrAppend( &text, v, ":", mesh.point( v ).string(), ";" );
                    }
                    absl::StrAppend( &text, ")" );
                }
                relations( surface.id() );
            }
            for( const auto& block : model.blocks() )
            {
                absl::StrAppend( &text, names[block.id()] );
                relations( block.id() );
            }
            return text;
        }
    } // namespace

    TEST_F( FeatureAngleSplitTest, FoldedSurfaceComesBackAsTwoSurfacesAndAFoldLine )
    {
        // A 4 x 2 rectangle folded up by 90 degrees along x = 2, both
        // halves oriented alike across the fold.
        test::TriangleSoup soup;
        soup.add_grid( p( 0, 0 ), Vector< 3 >{ { 2, 0, 0 } }, Vector< 3 >{ { 0, 2, 0 } }, 2 );
        soup.add_grid( p( 2, 0 ), Vector< 3 >{ { 0, 0, 2 } }, Vector< 3 >{ { 0, 2, 0 } }, 2 );
        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > input;
        input.push_back( soup.mesh() );
        // The builder sees one surface, and its border becomes a single line. The fold is not yet
        // a feature.
        const auto [model, first_mappings] = build_from( std::move( input ) );
        ASSERT_EQ( model.nb_surfaces(), 1u );
        ASSERT_EQ( model.nb_lines(), 1u );

        const auto before = signature( model );
        const auto [split, mappings] = detail::split_brep_by_feature_angle( model, 120. );
        // The split takes the model by const reference, and the signature confirms that the model
        // is left unchanged.
        EXPECT_EQ( signature( model ), before );
        EXPECT_EQ( split.nb_surfaces(), 2u );
        // The outline bends at the four rectangle corners and at both ends
        // of the fold: six corners, six outline lines and the fold line.
        EXPECT_EQ( split.nb_corners(), 6u );
        EXPECT_EQ( split.nb_lines(), 7u );
        index_t nb_fold_lines{ 0 };
        for( const auto& line : split.lines() )
        {
            // Only the fold line touches both new surfaces. It spans the fold's length of 2 in two
            // edges, as the grids meet there.
            if( split.nb_incidences( line.id() ) == 2 )
            {
                nb_fold_lines++;
                EXPECT_EQ( line.mesh().nb_edges(), 2u );
            }
        }
        EXPECT_EQ( nb_fold_lines, 1u );
        EXPECT_TRUE( test::is_valid_brep( split ) );
        // The clones keep the uuids of the split model's components.
        const auto& surfaces = mappings.component_mapping.at( ComponentType{ "Surface" } );
        ASSERT_TRUE( surfaces.has_mapping_input( model.surfaces().begin()->id() ) );
        EXPECT_EQ( surfaces.in2out( model.surfaces().begin()->id() ).size(), 2u );
        const auto& lines = mappings.component_mapping.at( ComponentType{ "Line" } );
        ASSERT_TRUE( lines.has_mapping_input( model.lines().begin()->id() ) );
        // The one outline line of the input model maps to the six outline lines of the split.
        EXPECT_EQ( lines.in2out( model.lines().begin()->id() ).size(), 6u );
        // The sharp-vertex set is the last corner input: its points made the
        // six corners.
        const auto& corners = mappings.component_mapping.at( ComponentType{ "Corner" } );
        ASSERT_EQ( corners.size_in(), 1u );
        EXPECT_EQ( corners.in2out().begin()->second.size(), 6u );
    }

    TEST_F( FeatureAngleSplitTest, ClosedCubeSplitsIntoItsFaces )
    {
        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > input;
        input.push_back( test::closed_cube( 0, 1, 2 ) );
        const auto [model, first_mappings] = build_from( std::move( input ) );
        ASSERT_EQ( model.nb_surfaces(), 1u );
        const auto [split, mappings] = detail::split_brep_by_feature_angle( model, 120. );
        // With every cube edge at 90 degrees and the threshold at 120, the single input surface
        // breaks along all twelve edges: six faces, twelve lines and eight corners.
        EXPECT_EQ( split.nb_surfaces(), 6u );
        EXPECT_EQ( split.nb_lines(), 12u );
        EXPECT_EQ( split.nb_corners(), 8u );
        EXPECT_TRUE( test::is_valid_brep( split ) );
        // Flat at 120 degrees means nothing to cut.
        const auto [again, again_mappings] = detail::split_brep_by_feature_angle( split, 120. );
        // A second split at the same angle finds no sharp edge inside any face, so it must give
        // the identical model.
        EXPECT_EQ( signature( again ), signature( split ) );
    }

    // Taking the model over gives the same split and the same component
    // mapping, keyed by the components the model had, and leaves the model
    // empty.
    TEST_F( FeatureAngleSplitTest, SplitOfAModelTakenOverIsTheSameAndEmptiesIt )
    {
        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > input;
        input.push_back( test::closed_cube( 0, 1, 2 ) );
        auto [model, first_mappings] = build_from( std::move( input ) );
        // The id is taken before the move, so the mapping can be checked against the component the
        // model used to have.
        const auto surface_id = model.surfaces().begin()->id();
        const auto [kept_split, kept_mappings] =
            detail::split_brep_by_feature_angle( model, 120. );
        const auto [split, mappings] =
            detail::split_brep_by_feature_angle( std::move( model ), 120. );
        // Zero in all three counts shows that the rvalue overload leaves the moved-from model
        // empty.
        EXPECT_EQ( model.nb_surfaces() + model.nb_lines() + model.nb_corners(), 0u );
        EXPECT_EQ( signature( split ), signature( kept_split ) );
        EXPECT_TRUE( test::is_valid_brep( split ) );
        const auto& surfaces = mappings.component_mapping.at( ComponentType{ "Surface" } );
        ASSERT_TRUE( surfaces.has_mapping_input( surface_id ) );
        EXPECT_EQ( surfaces.in2out( surface_id ).size(), 6u );
    }

    // Without its surface element and vertex mappings the split is the
    // same model with the same component mappings; only those two
    // mappings are left empty.
    TEST_F( FeatureAngleSplitTest, SplitWithoutSurfaceMappingsKeepsModelAndComponents )
    {
        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > input;
        input.push_back( test::closed_cube( 0, 1, 2 ) );
        auto [model, first_mappings] = build_from( std::move( input ) );
        const auto surface_id = model.surfaces().begin()->id();
        const auto [full_split, full] = detail::split_brep_by_feature_angle( model, 120. );
        const auto [split, mappings] = detail::split_brep_by_feature_angle(
            std::move( model ), 120., detail::SurfaceMappings::skipped );
        EXPECT_EQ( signature( split ), signature( full_split ) );
        EXPECT_TRUE( test::is_valid_brep( split ) );
        EXPECT_GT( full.mesh_elements_mapping.surfaces.size_in(), 0u );
        EXPECT_GT( full.mesh_vertices_mapping.surfaces.size_in(), 0u );
        EXPECT_EQ( mappings.mesh_elements_mapping.surfaces.size_in(), 0u );
        EXPECT_EQ( mappings.mesh_vertices_mapping.surfaces.size_in(), 0u );
        EXPECT_EQ( mappings.mesh_elements_mapping.lines.size_in(),
            full.mesh_elements_mapping.lines.size_in() );
        // The split components get fresh uuids (and so does the set of
        // sharp line vertices): the mappings are compared by how many
        // components each input became.
        const auto fan_outs = []( const GenericMapping< uuid, uuid >& mapping ) {
            std::vector< std::size_t > sizes;
            for( const auto& [input_id, outputs] : mapping.in2out() )
            {
                sizes.push_back( outputs.size() );
            }
            std::sort( sizes.begin(), sizes.end() );
            return sizes;
        };
        for( const auto* type : { "Corner", "Line", "Surface" } )
        {
            EXPECT_EQ( fan_outs( mappings.component_mapping.at( ComponentType{ type } ) ),
                fan_outs( full.component_mapping.at( ComponentType{ type } ) ) )
                << type;
        }
        const auto& surfaces = mappings.component_mapping.at( ComponentType{ "Surface" } );
        ASSERT_TRUE( surfaces.has_mapping_input( surface_id ) );
        EXPECT_EQ( surfaces.in2out( surface_id ).size(), 6u );
    }

    TEST_F( FeatureAngleSplitTest, NoPieceNarrowerThanTheToleranceIsCutOff )
    {
        // A needle 0-1-2 whose apex lies `offset` off its long side 0-1,
        // folded at right angles against the triangle 0-3-1 below that side;
        // its two short sides are the mesh border (lines in a model). Cut off,
        // a needle no wider than 1e-6 on average (half its height) would be a
        // surface that any remeshing of its lines flattens to nothing: as in
        // the near-parallel planes of seed 241, where the remeshed surface
        // came out empty.
        const auto needle = []( double offset ) {
            // Offset sets the needle's height over side 0-1. Its average width, half the height,
            // is 0.865e-6 for 1.73e-6 and 0.05e-6 for 1e-7, both under 1e-6, so it stays joined.
            // For 5e-6 and 1e-3 the average width is 2.5e-6 and 5e-4, so it is cut.
            return test::create_triangulated_surface< 3 >(
                { p( 0, 0 ), p( 1, 0 ), p( 0.94, offset ), p( 0.5, 0, -1 ) },
                { { 0, 1, 2 }, { 0, 3, 1 } } );
        };
        struct Case
        {
            double offset;
            bool cut;
        };
        for( const auto& test_case : { Case{ 1.73e-6, false }, Case{ 1e-7, false },
                 Case{ 5e-6, true }, Case{ 1e-3, true } } )
        {
            const auto mesh = needle( test_case.offset );
            const auto borders = split_borders( mesh->clone(), 120. );
            // A cut adds side 0-1 as a border of both triangles, which is two edges more than the
            // mesh's own border.
            EXPECT_EQ( borders.size(), border_edges( *mesh ).size() + ( test_case.cut ? 2 : 0 ) )
                << "offset " << test_case.offset;
        }

        // In a model: a needle hanging 1.7e-6 below the border 0-1 of the
        // folded grid, at a sharp angle to it, stays part of the grid's flat
        // half instead of becoming a third surface.
        auto folded = folded_grid( 90. );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *folded );
        const auto first_new = folded->nb_vertices();
        builder->create_point( p( 0.94, -0.2e-6, -1.7e-6 ) );
        builder->create_polygon( { 0, first_new, 1 } );
        // Recomputing adjacencies joins the new triangle to grid edge 0-1. Without it the needle
        // would be a separate piece rather than a neighbour to be cut off.
        builder->compute_polygon_adjacencies();
        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > input;
        input.push_back( std::move( folded ) );
        const auto [model, first_mappings] = build_from( std::move( input ) );
        const auto [split, mappings] = detail::split_brep_by_feature_angle( model, 120. );
        EXPECT_EQ( split.nb_surfaces(), 2u );
        for( const auto& surface : split.surfaces() )
        {
            // The flat half keeps its two grid triangles plus the needle, and the folded half
            // keeps two. No surface is made from the needle alone.
            EXPECT_GE( surface.mesh().nb_polygons(), 2u );
        }
        EXPECT_TRUE( test::is_valid_brep( split ) );
    }

    TEST_F( FeatureAngleSplitTest, AtOneHundredEightyDegreesEveryPolygonIsItsOwnSurface )
    {
        // A grid of 4 x 4 squares with scattered heights: no two neighbours
        // are coplanar.
        auto grid = test::grid_surface< 3 >( 4, 4 );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *grid );
        for( index_t v = 0; v < grid->nb_vertices(); v++ )
        {
            const auto& point = grid->point( v );
            // The sine of a quadratic in the vertex index scatters heights, so no two neighbours
            // are coplanar. At a threshold of 1, every shared edge is cut.
            builder->set_point(
                v, p( point.value( 0 ), point.value( 1 ), std::sin( 1.7 * v + 0.3 * v * v ) ) );
        }
        const auto nb_polygons = grid->nb_polygons();
        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > input;
        input.push_back( std::move( grid ) );
        const auto [model, first_mappings] = build_from( std::move( input ) );
        const auto [split, mappings] = detail::split_brep_by_feature_angle( model, 180. );
        EXPECT_EQ( split.nb_surfaces(), nb_polygons );
        for( const auto& surface : split.surfaces() )
        {
            EXPECT_EQ( surface.mesh().nb_polygons(), 1u );
        }
        EXPECT_TRUE( test::is_valid_brep( split ) );
    }

    TEST_F( FeatureAngleSplitTest, SplitModelIsTheSameOnOneAndOnEightThreads )
    {
        const index_t n = 40;
        auto grid = test::grid_surface< 3 >( n, n );
        auto builder = TriangulatedSurfaceBuilder< 3 >::create( *grid );
        for( index_t v = 0; v < grid->nb_vertices(); v++ )
        {
            const auto& point = grid->point( v );
            const auto x = point.value( 0 );
            const auto y = point.value( 1 );
            // Ridges every 8 cells in both directions.
            builder->set_point( v, p( x, y, std::abs( std::fmod( x, 8. ) - 4. ) * 0.9
                                                + std::abs( std::fmod( y, 8. ) - 4. ) * 0.9 ) );
        }
        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > input;
        input.push_back( std::move( grid ) );
        // A sphere is added as a second input component, so the split runs over more than one
        // surface in parallel.
        input.push_back( test::sphere( p( 20, 20, 30 ), 5., 4 ) );
        const auto [model, first_mappings] = build_from( std::move( input ) );
        std::vector< std::string > signatures;
        for( const int threads : { 1, 8 } )
        {
            tbb::task_arena arena{ threads };
            arena.execute( [&] {
                const auto [split, mappings] = detail::split_brep_by_feature_angle( model, 120. );
                // More than two surfaces means both inputs were actually cut. The signature
                // comparison below then covers split components, not just copies of the input.
                EXPECT_GT( split.nb_surfaces(), 2u );
                EXPECT_TRUE( test::is_valid_brep( split ) );
                signatures.push_back( signature( split ) );
            } );
        }
        EXPECT_EQ( signatures[0], signatures[1] );
    }
} // namespace orvane
