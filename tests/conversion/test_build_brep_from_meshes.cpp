/*
 * Checks detail::build_brep_from_meshes, which turns lists of point sets, edged curves and
 * triangulated surfaces into a BRep together with ModelMappings from input meshes, vertices and
 * elements to model components. Each test fills an Inputs, calls build() once, then compares
 * component counts through Counts and checks topology with incidences, boundaries, internals and
 * embeddings. Most tests end with test::is_valid_brep and expect_mappings_in_place, which follows
 * every mapping back to geometry. Inputs the builder refuses are expected to throw
 * OpenOrvaneException with a message naming the offending element. The fixture initializes
 * ConversionModelLibrary before each test, ahead of any build.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include <conversion/conversion_model_library.hpp>
#include <conversion/model_builder_from_meshes.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/identifier.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/conformal_meshes.hpp>

namespace orvane
{
    namespace
    {
        // Keys into mappings.component_mapping; an empty build is expected to hold exactly these
        // three types, so component_outputs can look any of them up.
        const ComponentType CORNER{ "Corner" };
        const ComponentType LINE{ "Line" };
        const ComponentType SURFACE{ "Surface" };

        // z defaults to 0, so two-argument calls give points in the plane z = 0: p( 1, 2 ) is (1,
        // 2, 0).
        Point< 3 > p( double x, double y, double z = 0. )
        {
            return Point< 3 >{ { x, y, z } };
        }

        /// The inputs of one build, owned, with the pointer spans.
        struct Inputs
        {
            // The inputs own their meshes so that the checks after build() can still read each
            // input's id, vertices and elements.
            std::vector< std::unique_ptr< PointSet< 3 > > > corners;
            std::vector< std::unique_ptr< EdgedCurve< 3 > > > lines;
            std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > surfaces;

            // Gathers raw pointers in input order, so index i of each vector is inputs.X[i], and
            // passes them to the builder. It is const, so tests can build from a const Inputs.
            std::tuple< BRep, ModelMappings > build() const
            {
                std::vector< const PointSet< 3 >* > corner_pointers;
                for( const auto& mesh : corners )
                {
                    corner_pointers.push_back( mesh.get() );
                }
                std::vector< const EdgedCurve< 3 >* > line_pointers;
                for( const auto& mesh : lines )
                {
                    line_pointers.push_back( mesh.get() );
                }
                // TriangulatedSurface pointers convert implicitly to the SurfaceMesh pointers the
                // builder takes.
                std::vector< const SurfaceMesh< 3 >* > surface_pointers;
                for( const auto& mesh : surfaces )
                {
                    surface_pointers.push_back( mesh.get() );
                }
                return detail::build_brep_from_meshes(
                    corner_pointers, line_pointers, surface_pointers );
            }
        };

        // The defaulted operator== lets one EXPECT_EQ compare all four counts, and operator<<
        // makes gtest print a mismatch as readable counts.
        struct Counts
        {
            index_t corners;
            index_t lines;
            index_t surfaces;
            index_t blocks;

            bool operator==( const Counts& ) const = default;
        };

        std::ostream& operator<<( std::ostream& out, const Counts& counts )
        {
            return out << counts.corners << " corners, " << counts.lines << " lines, "
                       << counts.surfaces << " surfaces, " << counts.blocks << " blocks";
        }

        // Brace order follows the field order: corners, lines, surfaces, blocks.
        Counts counts( const BRep& model )
        {
            return { model.nb_corners(), model.nb_lines(), model.nb_surfaces(), model.nb_blocks() };
        }

        /// The outputs of an input element or vertex.
        std::vector< MeshElement > outputs( const ElementsMapping& mapping, const MeshElement& in )
        {
            // An input with no mapping gives an empty list instead of reaching in2out, so callers
            // can test size() or empty() the same way for mapped and unmapped inputs.
            if( !mapping.has_mapping_input( in ) )
            {
                return {};
            }
            // The output list is copied into a vector so it can be compared with EXPECT_EQ and
            // indexed.
            const auto& list = mapping.in2out( in );
            return { list.begin(), list.end() };
        }

        std::vector< uuid > component_outputs(
            const ModelMappings& mappings, const ComponentType& type, const uuid& input )
        {
            // at( type ) requires the type to be present in the mapping; the empty-build test
            // shows all three types are.
            const auto& mapping = mappings.component_mapping.at( type );
            if( !mapping.has_mapping_input( input ) )
            {
                return {};
            }
            const auto& list = mapping.in2out( input );
            return { list.begin(), list.end() };
        }

        /// Every input vertex maps to component vertices at its own place,
        /// every input element to an element of a component of the model.
        void expect_mappings_in_place( const BRep& model,
            const ModelMappings& mappings,
            const Inputs& inputs )
        {
            // Surface vertices must each map somewhere, and every output must sit at the input
            // point. Each surface polygon must map to exactly one polygon index within its output
            // mesh.
            const auto& vertices = mappings.mesh_vertices_mapping;
            for( const auto& surface : inputs.surfaces )
            {
                for( index_t v = 0; v < surface->nb_vertices(); v++ )
                {
                    const auto outs = outputs( vertices.surfaces, { surface->id(), v } );
                    EXPECT_FALSE( outs.empty() ) << "surface vertex " << v;
                    for( const auto& out : outs )
                    {
                        EXPECT_TRUE( model.surface( out.mesh_id )
                                         .mesh()
                                         .point( out.element )
                                         .inexact_equal( surface->point( v ) ) );
                    }
                }
                for( index_t t = 0; t < surface->nb_polygons(); t++ )
                {
                    const auto outs =
                        outputs( mappings.mesh_elements_mapping.surfaces, { surface->id(), t } );
                    // An ASSERT in this void helper returns from the helper only: the first
                    // polygon mapped to zero or several outputs stops the remaining mapping
                    // checks, and the test goes on.
                    ASSERT_EQ( outs.size(), 1u ) << "surface polygon " << t;
                    EXPECT_LT( outs[0].element,
                        model.surface( outs[0].mesh_id ).mesh().nb_polygons() );
                }
            }
            for( const auto& line : inputs.lines )
            {
                for( index_t v = 0; v < line->nb_vertices(); v++ )
                {
                    // Unlike surface vertices, a line vertex may have no output; only the outputs
                    // it has are checked for position.
                    for( const auto& out : outputs( vertices.lines, { line->id(), v } ) )
                    {
                        EXPECT_TRUE( model.line( out.mesh_id )
                                         .mesh()
                                         .point( out.element )
                                         .inexact_equal( line->point( v ) ) );
                    }
                }
                for( index_t e = 0; e < line->nb_edges(); e++ )
                {
                    // Each input edge must map to exactly one output edge, whose two ends are then
                    // compared with the input ends.
                    const auto outs = outputs( mappings.mesh_elements_mapping.lines, { line->id(), e } );
                    ASSERT_EQ( outs.size(), 1u ) << "line edge " << e;
                    const auto& mesh = model.line( outs[0].mesh_id ).mesh();
                    const auto ends = mesh.edge_vertices( outs[0].element );
                    const auto in_ends = line->edge_vertices( e );
                    // The comparison accepts either orientation, since the output edge may run
                    // opposite to the input edge: ends (a, b) match input ends (a, b) or (b, a).
                    const auto same = ( mesh.point( ends[0] ).inexact_equal( line->point( in_ends[0] ) )
                                          && mesh.point( ends[1] ).inexact_equal( line->point( in_ends[1] ) ) )
                                      || ( mesh.point( ends[0] ).inexact_equal( line->point( in_ends[1] ) )
                                           && mesh.point( ends[1] ).inexact_equal( line->point( in_ends[0] ) ) );
                    EXPECT_TRUE( same ) << "line edge " << e;
                }
            }
            for( const auto& corner : inputs.corners )
            {
                for( index_t v = 0; v < corner->nb_vertices(); v++ )
                {
                    // Corner points are checked through the element mapping, so each input point
                    // must land on exactly one corner element.
                    const auto outs =
                        outputs( mappings.mesh_elements_mapping.corners, { corner->id(), v } );
                    ASSERT_EQ( outs.size(), 1u );
                    // Only vertex 0 of the output corner mesh is compared with the input point.
                    EXPECT_TRUE( model.corner( outs[0].mesh_id ).mesh().point( 0 ).inexact_equal(
                        corner->point( v ) ) );
                }
            }
        }

        // SetUp runs before every test, so the conversion library is initialized before any
        // build() call.
        class BuildBRepFromMeshes : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                ConversionModelLibrary::initialize();
            }
        };
    } // namespace

    TEST_F( BuildBRepFromMeshes, NoInputGivesAnEmptyModel )
    {
        // A default Inputs has three empty vectors, so the builder gets three empty spans.
        const Inputs inputs;
        const auto [model, mappings] = inputs.build();
        EXPECT_EQ( counts( model ), ( Counts{ 0, 0, 0, 0 } ) );
        EXPECT_EQ( model.nb_unique_vertices(), 0u );
        // Even with no input, each of the three component types has a mapping, each with no
        // inputs, and there are no other types.
        for( const auto& type : { CORNER, LINE, SURFACE } )
        {
            ASSERT_TRUE( mappings.component_mapping.has_mapping_type( type ) );
            EXPECT_EQ( mappings.component_mapping.at( type ).size_in(), 0u );
        }
        EXPECT_EQ( mappings.component_mapping.size(), 3u );
    }

    // One closed sphere has no border, so no line or corner is made; the one surface encloses one
    // block.
    TEST_F( BuildBRepFromMeshes, ClosedSphereIsOneSurfaceWithoutLines )
    {
        Inputs inputs;
        inputs.surfaces.push_back( test::sphere( p( 0, 0, 0 ), 1., 3 ) );
        const auto [model, mappings] = inputs.build();
        ASSERT_EQ( counts( model ), ( Counts{ 0, 0, 1, 1 } ) );
        const auto& surface = *model.surfaces().begin();
        // The outer side was removed: the sphere bounds the inner volume.
        EXPECT_EQ( model.nb_incidences( surface.id() ), 1u );
        // A single closed input loses no polygon and gains no vertex: its counts pass through
        // unchanged.
        EXPECT_EQ( surface.mesh().nb_polygons(), inputs.surfaces[0]->nb_polygons() );
        EXPECT_EQ( surface.mesh().nb_vertices(), inputs.surfaces[0]->nb_vertices() );
        // The whole input surface maps to that one output surface.
        EXPECT_EQ( component_outputs( mappings, SURFACE, inputs.surfaces[0]->id() ),
            std::vector< uuid >{ surface.id() } );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    // An open surface with no input line gets its border as one closed line; with no corner it
    // bounds no block.
    TEST_F( BuildBRepFromMeshes, DiscIsBoundedByOneClosedLineWithoutCorner )
    {
        Inputs inputs;
        inputs.surfaces.push_back( test::rectangle( 0, 0, 1, 1, 0, 3 ) );
        const auto [model, mappings] = inputs.build();
        EXPECT_EQ( counts( model ), ( Counts{ 0, 1, 1, 0 } ) );
        const auto& line = *model.lines().begin();
        const auto& surface = *model.surfaces().begin();
        // A closed loop has as many vertices as edges, so 12 border edges give 12 line vertices.
        EXPECT_EQ( line.mesh().nb_edges(), 12u );
        EXPECT_EQ( line.mesh().nb_vertices(), 12u );
        // A closed line has no end corners, hence zero boundaries.
        EXPECT_TRUE( model.is_closed( line ) );
        EXPECT_EQ( model.nb_boundaries( line.id() ), 0u );
        // The surface is bounded by that single border line.
        ASSERT_EQ( model.nb_boundaries( surface.id() ), 1u );
        EXPECT_EQ( model.boundaries( surface ).begin()->id(), line.id() );
        // A line made from surface borders only comes from no input.
        EXPECT_TRUE( mappings.component_mapping.at( LINE ).out2in().empty() );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, RingOfInputLineEdgesIsOneClosedLine )
    {
        Inputs inputs;
        // Five points with the last equal to the first give four distinct places joined by four
        // edges.
        inputs.lines.push_back(
            test::curve( { p( 0, 0 ), p( 1, 0 ), p( 1, 1 ), p( 0, 1 ), p( 0, 0 ) } ) );
        const auto [model, mappings] = inputs.build();
        EXPECT_EQ( counts( model ), ( Counts{ 0, 1, 0, 0 } ) );
        const auto& line = *model.lines().begin();
        // The repeated end point is merged, which leaves 4 vertices, not 5.
        EXPECT_EQ( line.mesh().nb_vertices(), 4u );
        EXPECT_EQ( line.mesh().nb_edges(), 4u );
        // The input's first and last vertices are one place: both map to
        // the line's vertex there.
        const auto& vertices = mappings.mesh_vertices_mapping.lines;
        EXPECT_EQ( outputs( vertices, { inputs.lines[0]->id(), 0 } ),
            outputs( vertices, { inputs.lines[0]->id(), 4 } ) );
        // The input curve maps as a whole to the one closed line.
        EXPECT_EQ( component_outputs( mappings, LINE, inputs.lines[0]->id() ),
            std::vector< uuid >{ line.id() } );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, SurfacesSharingPartOfTheirBordersMeetOnALineBetweenCorners )
    {
        Inputs inputs;
        inputs.surfaces.push_back( test::rectangle( 0, 0, 2, 1, 0, 2 ) );
        inputs.surfaces.push_back( test::rectangle( 0, 1, 1, 2, 0, 1 ) );
        const auto [model, mappings] = inputs.build();
        // Two corners sit where the two borders part. The three lines are the shared stretch and
        // the remainder of each surface's border.
        EXPECT_EQ( counts( model ), ( Counts{ 2, 3, 2, 0 } ) );
        // The shared line joins (0,1) and (1,1) and bounds both surfaces.
        const Line< 3 >* shared = nullptr;
        // The shared line is the only one expected to have two incident surfaces; the loop keeps
        // the last such line found.
        for( const auto& line : model.lines() )
        {
            if( model.nb_incidences( line.id() ) == 2 )
            {
                shared = &line;
            }
        }
        ASSERT_NE( shared, nullptr );
        // The shared stretch is a single edge.
        EXPECT_EQ( shared->mesh().nb_edges(), 1u );
        for( const auto& corner : model.corners() )
        {
            // Each corner ends three lines: the shared one and the two border remainders.
            EXPECT_EQ( model.nb_incidences( corner.id() ), 3u );
        }
        // The vertex (1,1) of the second input is on both surfaces.
        const auto at_corner = outputs(
            mappings.mesh_vertices_mapping.surfaces, { inputs.surfaces[1]->id(), 1 } );
        // Two outputs: the input vertex maps to a surface vertex in each of the two surfaces at
        // that place.
        EXPECT_EQ( at_corner.size(), 2u );
        for( const auto& input : inputs.surfaces )
        {
            // The inputs are not split: each maps to exactly one surface.
            EXPECT_EQ( component_outputs( mappings, SURFACE, input->id() ).size(), 1u );
        }
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, ThreeSurfacesAlongOneLineMakeATJunction )
    {
        Inputs inputs;
        inputs.surfaces.push_back( test::rectangle( -1, 0, 0, 1, 0, 2 ) );
        inputs.surfaces.push_back( test::rectangle( 0, 0, 1, 1, 0, 2 ) );
        test::TriangleSoup wall;
        // The wall is a third grid standing in the plane x = 0, rising in z from the shared edge
        // of the two flat rectangles.
        wall.add_grid( p( 0, 0, 0 ), Vector< 3 >{ { 0, 1, 0 } }, Vector< 3 >{ { 0, 0, 1 } }, 2 );
        inputs.surfaces.push_back( wall.mesh() );
        // The junction is also given as an input line.
        inputs.lines.push_back( test::curve( { p( 0, 0 ), p( 0, 0.5 ), p( 0, 1 ) } ) );
        const auto [model, mappings] = inputs.build();
        // Two corners at the junction ends and four lines: the junction plus the remaining border
        // of each of the three surfaces.
        EXPECT_EQ( counts( model ), ( Counts{ 2, 4, 3, 0 } ) );
        // The input junction curve must come out as a single line.
        const auto junction = component_outputs( mappings, LINE, inputs.lines[0]->id() );
        ASSERT_EQ( junction.size(), 1u );
        // All three surfaces meet along the junction, and its 3 input points give 2 edges.
        EXPECT_EQ( model.nb_incidences( junction[0] ), 3u );
        EXPECT_EQ( model.line( junction[0] ).mesh().nb_edges(), 2u );
        for( const auto& corner : model.corners() )
        {
            // At each end four lines meet: the junction and one border line from each surface.
            EXPECT_EQ( model.nb_incidences( corner.id() ), 4u );
        }
        // The middle vertex of the input line is on the line and on the
        // three surfaces.
        EXPECT_EQ( outputs( mappings.mesh_vertices_mapping.lines, { inputs.lines[0]->id(), 1 } )
                       .size(),
            1u );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, CubeOfSixFacesHasTwelveEdgesAndEightCorners )
    {
        Inputs inputs;
        inputs.surfaces = test::cube_faces( 0, 1, 2 );
        const auto [model, mappings] = inputs.build();
        // Eight corners, twelve edges, six faces and the one enclosed block.
        EXPECT_EQ( counts( model ), ( Counts{ 8, 12, 6, 1 } ) );
        EXPECT_EQ( model.nb_boundaries( model.blocks().begin()->id() ), 6u );
        // Each cube edge bounds two faces and is bounded by two corners; each has two mesh edges
        // here.
        for( const auto& line : model.lines() )
        {
            EXPECT_EQ( model.nb_incidences( line.id() ), 2u );
            EXPECT_EQ( model.nb_boundaries( line.id() ), 2u );
            EXPECT_EQ( line.mesh().nb_edges(), 2u );
        }
        for( const auto& surface : model.surfaces() )
        {
            // Each face is bounded by its four cube edges.
            EXPECT_EQ( model.nb_boundaries( surface.id() ), 4u );
        }
        // A cube corner vertex of the first face is on three surfaces.
        EXPECT_EQ(
            outputs( mappings.mesh_vertices_mapping.surfaces, { inputs.surfaces[0]->id(), 0 } )
                .size(),
            3u );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, InnerLineEndsAtCornersInsideTheSurfaceAndSplitsItsVertices )
    {
        Inputs inputs;
        inputs.surfaces.push_back( test::rectangle( 0, 0, 4, 4, 0, 4 ) );
        inputs.lines.push_back( test::curve( { p( 1, 2 ), p( 2, 2 ), p( 3, 2 ) } ) );
        const auto [model, mappings] = inputs.build();
        // Two corners at the inner line's ends; the lines are the outer border loop and the inner
        // line.
        EXPECT_EQ( counts( model ), ( Counts{ 2, 2, 1, 0 } ) );
        const auto& surface = *model.surfaces().begin();
        const auto inner = component_outputs( mappings, LINE, inputs.lines[0]->id() );
        ASSERT_EQ( inner.size(), 1u );
        // Only the outer loop bounds the surface. Its three internals are the inner line and its
        // two end corners.
        EXPECT_EQ( model.nb_boundaries( surface.id() ), 1u );
        ASSERT_EQ( model.nb_internals( surface.id() ), 3u );
        // The middle vertex has a fan on each side of the line.
        EXPECT_EQ( surface.mesh().nb_vertices(), 26u );
        // Splitting along the line gives input vertex 12 two output vertices, one on each side;
        // the added copy is why the count is 26.
        const auto middle = outputs( mappings.mesh_vertices_mapping.surfaces,
            { inputs.surfaces[0]->id(), 12 } );
        EXPECT_EQ( middle.size(), 2u );
        // Each corner is embedded in the one surface it lies inside.
        for( const auto& corner : model.corners() )
        {
            EXPECT_EQ( model.embeddings( corner.id() ).size(), 1u );
        }
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, InputCornerAtATouchingVertexReusesItsCorner )
    {
        // A cone touching a plane at its apex, the plane's centre vertex;
        // two input corner points at that same place.
        Inputs inputs;
        // The plane is a flat rectangle at z = 0. The cone is four triangles around apex 0 at the
        // origin, its rim at z = 1.
        inputs.surfaces.push_back( test::rectangle( -1, -1, 1, 1, 0, 2 ) );
        std::vector< Point< 3 > > cone_points{ p( 0, 0, 0 ), p( 1, 0, 1 ), p( 0, 1, 1 ),
            p( -1, 0, 1 ), p( 0, -1, 1 ) };
        inputs.surfaces.push_back( test::TriangleSoup{ cone_points,
            { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4 }, { 0, 4, 1 } } }
                                       .mesh() );
        // The second input point is 1e-9 above the apex. The test expects it treated as the same
        // place, so both points collapse onto one corner.
        inputs.corners.push_back( test::point_set( { p( 0, 0, 0 ), p( 0, 0, 1e-9 ) } ) );
        const auto [model, mappings] = inputs.build();
        // One corner at the touching point; each surface keeps its own border as one line.
        EXPECT_EQ( counts( model ), ( Counts{ 1, 2, 2, 0 } ) );
        const auto& corner = *model.corners().begin();
        // The corner is embedded in both surfaces, since it lies inside each rather than on a
        // border.
        EXPECT_EQ( model.embeddings( corner.id() ).size(), 2u );
        const auto& elements = mappings.mesh_elements_mapping.corners;
        const std::vector< MeshElement > expected{ { corner.id(), 0 } };
        // Both input points map to vertex 0 of that single corner.
        EXPECT_EQ( outputs( elements, { inputs.corners[0]->id(), 0 } ), expected );
        EXPECT_EQ( outputs( elements, { inputs.corners[0]->id(), 1 } ), expected );
        // The corner input maps to one corner component even though it held two points.
        EXPECT_EQ( component_outputs( mappings, CORNER, inputs.corners[0]->id() ),
            std::vector< uuid >{ corner.id() } );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, SurfacesSharingACoplanarPatchGetNoCornerInsideIt )
    {
        // Two strips of two 2 x 2 grids each, sharing the middle grid
        // [1, 2] x [0, 1] triangle for triangle: its centre vertex is held by
        // both surfaces but is no touching point.
        Inputs inputs;
        // Builds two strips, the first covering x in [0, 2] and the second x in [1, 3]: each is
        // two unit grids side by side, so the grid on [1, 2] is in both.
        for( const auto first : { 0., 1. } )
        {
            test::TriangleSoup soup;
            for( const auto x : { first, first + 1 } )
            {
                soup.add_grid( p( x, 0 ), Vector< 3 >{ { 1, 0, 0 } },
                    Vector< 3 >{ { 0, 1, 0 } }, 2 );
            }
            inputs.surfaces.push_back( soup.mesh() );
        }
        const auto [model, mappings] = inputs.build();
        // Three surfaces are expected, so the overlap is kept as one surface apart from the two
        // non-shared parts.
        EXPECT_EQ( model.nb_surfaces(), 3 );
        for( const auto& surface : model.surfaces() )
        {
            EXPECT_EQ( model.internal_corners( surface ).size(), 0 );
        }
        for( const auto& corner : model.corners() )
        {
            const auto& point = corner.mesh().point( 0 );
            // The inequalities are strict: corners on the edges of the shared square are allowed,
            // only its open interior is checked.
            EXPECT_FALSE( point.value( 0 ) > 1 && point.value( 0 ) < 2
                          && point.value( 1 ) > 0 && point.value( 1 ) < 1 )
                << point.string();
        }
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, InputLineMapsThroughCornersWhereLinesMeet )
    {
        // An open line with a sharp branch: a second line leaves its middle.
        Inputs inputs;
        // The first line runs along the x axis from (0,0) to (2,0); the second leaves its middle
        // vertex (1,0) upward; the input corner is at the first line's end.
        inputs.lines.push_back( test::curve( { p( 0, 0 ), p( 1, 0 ), p( 2, 0 ) } ) );
        inputs.lines.push_back( test::curve( { p( 1, 0 ), p( 1, 1 ) } ) );
        inputs.corners.push_back( test::point_set( { p( 2, 0 ) } ) );
        const auto [model, mappings] = inputs.build();
        // Four corners at (0,0), (1,0), (2,0) and (1,1). The first input is cut at (1,0), which
        // with the branch gives three lines.
        EXPECT_EQ( counts( model ), ( Counts{ 4, 3, 0, 0 } ) );
        const auto& vertices = mappings.mesh_vertices_mapping.lines;
        // Three line vertices sit at (1,0), one on each line ending there, whichever input the
        // vertex came from.
        EXPECT_EQ( outputs( vertices, { inputs.lines[0]->id(), 1 } ).size(), 3u );
        EXPECT_EQ( outputs( vertices, { inputs.lines[1]->id(), 0 } ).size(), 3u );
        // The first input maps to both halves it was cut into.
        EXPECT_EQ( component_outputs( mappings, LINE, inputs.lines[0]->id() ).size(), 2u );
        // The input corner point maps to exactly one corner vertex.
        EXPECT_EQ( outputs( mappings.mesh_vertices_mapping.corners, { inputs.corners[0]->id(), 0 } )
                       .size(),
            1u );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, SurfacesTakeTheNamesAndAttributesOfTheirInputs )
    {
        Inputs inputs;
        auto first = test::rectangle( 0, 0, 1, 1, 0, 1 );
        auto second = test::rectangle( 0, 0, 1, 1, 0, 1 );
        // Names are set through IdentifierBuilder so that the merged surface's name can show where
        // both came from.
        IdentifierBuilder{ *first }.set_name( "top" );
        IdentifierBuilder{ *second }.set_name( "base" );
        // Heights get a default of -1 and values 10 + v, so an output vertex mapped from input
        // vertex v should read 10 + v.
        auto heights = first->vertex_attribute_manager()
                           .find_or_create_attribute< VariableAttribute, double >( "height", -1. );
        for( index_t v = 0; v < first->nb_vertices(); v++ )
        {
            heights->set_value( v, 10. + v );
        }
        auto facies = second->polygon_attribute_manager()
                          .find_or_create_attribute< VariableAttribute, index_t >( "facies", 0 );
        // Only polygon 1 of the second mesh gets facies 7; the rest keep the default 0.
        facies->set_value( 1, 7 );
        inputs.surfaces.push_back( std::move( first ) );
        inputs.surfaces.push_back( std::move( second ) );
        const auto [model, mappings] = inputs.build();
        // Identical triangles merge: one surface with both origins.
        ASSERT_EQ( model.nb_surfaces(), 1u );
        const auto& surface = *model.surfaces().begin();
        // The merged surface's name is the two input names joined in input order.
        EXPECT_EQ( surface.name(), "topbase" );
        const auto& mesh = surface.mesh();
        const auto out_heights = mesh.vertex_attribute_manager().find_attribute< double >( "height" );
        // Only the first four input vertices are checked, each mapping to one vertex whose height
        // must be its input's 10 + v.
        for( index_t v = 0; v < 4; v++ )
        {
            const auto outs =
                outputs( mappings.mesh_vertices_mapping.surfaces, { inputs.surfaces[0]->id(), v } );
            ASSERT_EQ( outs.size(), 1u );
            EXPECT_EQ( out_heights->value( outs[0].element ), 10. + v );
        }
        const auto out_facies = mesh.polygon_attribute_manager().find_attribute< index_t >( "facies" );
        // The facies of input polygon 1 must reach the single polygon it maps to.
        const auto polygon =
            outputs( mappings.mesh_elements_mapping.surfaces, { inputs.surfaces[1]->id(), 1 } );
        ASSERT_EQ( polygon.size(), 1u );
        EXPECT_EQ( out_facies->value( polygon[0].element ), 7u );
        // The second input also maps to the single merged surface.
        EXPECT_EQ( component_outputs( mappings, SURFACE, inputs.surfaces[1]->id() ),
            std::vector< uuid >{ surface.id() } );
        EXPECT_TRUE( test::is_valid_brep( model ) );
    }

    TEST_F( BuildBRepFromMeshes, LineEdgeOfZeroLengthIsRefused )
    {
        Inputs inputs;
        // Edge 1 joins (1,0,0) to (1,0,1e-8), and the test expects that length to count as zero.
        inputs.lines.push_back( test::curve( { p( 0, 0 ), p( 1, 0 ), p( 1, 0, 1e-8 ) } ) );
        // If build() returns, ADD_FAILURE records it. Only OpenOrvaneException is caught here; any
        // other exception fails the test through gtest.
        try
        {
            inputs.build();
            ADD_FAILURE() << "a zero-length line edge was accepted";
        }
        catch( const OpenOrvaneException& error )
        {
            // The message must name the edge index and the kind of mesh.
            EXPECT_NE( std::string{ error.what() }.find( "Edge 1 of line mesh" ), std::string::npos )
                << error.what();
        }
    }

    TEST_F( BuildBRepFromMeshes, PolygonRepeatedInOneSurfaceIsRefused )
    {
        // A 2 x 2 grid whose last triangle is there a second time, its
        // vertices in another order. Folded into one polygon, the model
        // would silently lose the area of one of the two.
        test::TriangleSoup soup;
        // A 2 x 2 grid of squares gives triangles 0 to 7, so back() is triangle 7 and the copy
        // pushed next becomes triangle 8.
        soup.add_grid( p( 0, 0 ), Vector< 3 >{ { 1, 0, 0 } }, Vector< 3 >{ { 0, 1, 0 } }, 2 );
        const auto repeated = soup.triangles.back();
        // The copy is a cyclic rotation of the same three vertices, so it keeps the orientation
        // and only the start differs.
        soup.triangles.push_back( { repeated[1], repeated[2], repeated[0] } );
        Inputs inputs;
        inputs.surfaces.push_back( soup.mesh() );
        try
        {
            inputs.build();
            ADD_FAILURE() << "a repeated polygon was accepted";
        }
        catch( const OpenOrvaneException& error )
        {
            // Both polygon indices, 7 and 8, must appear in the message.
            EXPECT_NE( std::string{ error.what() }.find( "Polygons 7 and 8 of surface mesh" ),
                std::string::npos )
                << error.what();
        }
    }

    TEST_F( BuildBRepFromMeshes, NestedSpheresBoundTwoBlocks )
    {
        Inputs inputs;
        // The outer sphere has radius 2 around the origin; the inner one radius 1 around
        // (0.1,0,0).
        inputs.surfaces.push_back( test::sphere( p( 0, 0, 0 ), 2., 3 ) );
        inputs.surfaces.push_back( test::sphere( p( 0.1, 0, 0 ), 1., 2 ) );
        // A free line and a free corner between the spheres, and a corner
        // outside everything.
        inputs.lines.push_back( test::curve( { p( 0, 0, 1.4 ), p( 0, 0.2, 1.4 ) } ) );
        inputs.corners.push_back( test::point_set( { p( 1.5, 0, 0 ), p( 5, 5, 5 ) } ) );
        const auto [model, mappings] = inputs.build();
        // Four corners: the two input points and the two ends of the free line. Two blocks: inside
        // the inner sphere and between the spheres.
        ASSERT_EQ( counts( model ), ( Counts{ 4, 1, 2, 2 } ) );
        const auto& outer = model.surface(
            component_outputs( mappings, SURFACE, inputs.surfaces[0]->id() ).front() );
        const auto& inner = model.surface(
            component_outputs( mappings, SURFACE, inputs.surfaces[1]->id() ).front() );
        const Block< 3 >* between = nullptr;
        // The block between the spheres is the one bounded by both; the block inside the inner
        // sphere is bounded by one.
        for( const auto& block : model.blocks() )
        {
            if( model.nb_boundaries( block.id() ) == 2 )
            {
                between = &block;
            }
        }
        ASSERT_NE( between, nullptr );
        // The outer sphere bounds only the block between, since its outside is not a block. The
        // inner sphere bounds both blocks.
        EXPECT_EQ( model.nb_incidences( outer.id() ), 1u );
        EXPECT_EQ( model.nb_incidences( inner.id() ), 2u );
        // The free line and the first free corner lie in the block between
        // the spheres; the corner outside is in no block.
        const auto& internals = model.internals( between->id() );
        // The free line and the corner at (1.5,0,0) are the two internals. That corner is 1.5 from
        // the origin and 1.4 from (0.1,0,0), so it lies between the spheres. The line's points are
        // about 1.40 from both centres, which also puts them between.
        EXPECT_EQ( internals.size(), 2u );
        index_t nb_embedded_corners{ 0 };
        for( const auto& corner : model.corners() )
        {
            // Only the point at (1.5,0,0) has an embedding. The line's end corners bound the line
            // and are not embedded, and (5,5,5) lies outside both spheres.
            if( model.nb_embeddings( corner.id() ) == 1 )
            {
                nb_embedded_corners++;
                // This position check uses exact equality on the stored point.
                EXPECT_EQ( corner.mesh().point( 0 ), p( 1.5, 0, 0 ) );
            }
        }
        EXPECT_EQ( nb_embedded_corners, 1u );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, SurfaceWithTheSameBlockOnBothSidesIsInsideIt )
    {
        Inputs inputs;
        // A cube of side 4 plus a square plate inside it at z = 2, clear of the walls.
        inputs.surfaces = test::cube_faces( 0, 4, 2 );
        inputs.surfaces.push_back( test::rectangle( 1, 1, 3, 3, 2, 2 ) );
        const auto [model, mappings] = inputs.build();
        // Thirteen lines: the cube's twelve edges plus the plate's own border loop. Seven
        // surfaces: six faces and the plate.
        ASSERT_EQ( counts( model ), ( Counts{ 8, 13, 7, 1 } ) );
        const auto& block = *model.blocks().begin();
        const auto& disc = model.surface(
            component_outputs( mappings, SURFACE, inputs.surfaces[6]->id() ).front() );
        EXPECT_EQ( model.nb_boundaries( block.id() ), 6u );
        EXPECT_EQ( model.nb_internals( block.id() ), 1u );
        // The plate has the same block on both sides, so it bounds nothing and is embedded in that
        // block instead.
        EXPECT_EQ( model.nb_incidences( disc.id() ), 0u );
        EXPECT_EQ( model.nb_embeddings( disc.id() ), 1u );
        EXPECT_TRUE( test::is_valid_brep( model ) );
    }

    TEST_F( BuildBRepFromMeshes, HorizonCutByAFaultInsideABoxMakesFourBlocks )
    {
        Inputs inputs;
        // A 4 x 4 x 4 box with a horizontal surface at z = 2 and a vertical fault at x = 2, both
        // spanning the box.
        inputs.surfaces = test::cube_faces( 0, 4, 4 );
        inputs.surfaces.push_back( test::rectangle( 0, 0, 4, 4, 2, 4 ) );
        test::TriangleSoup fault;
        fault.add_grid( p( 2, 0, 0 ), Vector< 3 >{ { 0, 4, 0 } }, Vector< 3 >{ { 0, 0, 4 } }, 4 );
        inputs.surfaces.push_back( fault.mesh() );
        // The intersection of horizon and fault, given as a line so that
        // both are cut along it.
        inputs.lines.push_back(
            test::curve( { p( 2, 0, 2 ), p( 2, 1, 2 ), p( 2, 2, 2 ), p( 2, 3, 2 ), p( 2, 4, 2 ) } ) );
        const auto [model, mappings] = inputs.build();
        // Twenty surfaces and four blocks, each bounded by six surfaces.
        EXPECT_EQ( model.nb_surfaces(), 20u );
        ASSERT_EQ( model.nb_blocks(), 4u );
        for( const auto& block : model.blocks() )
        {
            EXPECT_EQ( model.nb_boundaries( block.id() ), 6u );
        }
        // Inputs 6 (the horizon) and 7 (the fault) are each cut in two. Input face 2 is cut into
        // four by both of them.
        EXPECT_EQ( component_outputs( mappings, SURFACE, inputs.surfaces[6]->id() ).size(), 2u );
        EXPECT_EQ( component_outputs( mappings, SURFACE, inputs.surfaces[7]->id() ).size(), 2u );
        EXPECT_EQ( component_outputs( mappings, SURFACE, inputs.surfaces[2]->id() ).size(), 4u );
        // The inner vertices of the intersection are vertices of both input
        // surfaces away from their borders, but both surfaces run along the
        // input line there: the intersection is one line, cornered only
        // where it meets the box, bounding the four surfaces around it.
        const auto intersection = component_outputs( mappings, LINE, inputs.lines[0]->id() );
        // The five-point input line must stay one line of four edges with four incident surfaces,
        // bounded only by the two corners where it meets the box.
        ASSERT_EQ( intersection.size(), 1u );
        EXPECT_EQ( model.nb_incidences( intersection[0] ), 4u );
        EXPECT_EQ( model.line( intersection[0] ).mesh().nb_edges(), 4u );
        EXPECT_EQ( model.nb_boundaries( intersection[0] ), 2u );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, inputs );
    }

    TEST_F( BuildBRepFromMeshes, SurfacesCrossingAlongAnInputLineGetCornersOnlyWhereItEnds )
    {
        // A horizon and a fault crossing along x = 2, z = 2, sharing the
        // five vertices of that polyline away from their borders, with an
        // input line along it.
        const auto crossing = [] {
            Inputs inputs;
            inputs.surfaces.push_back( test::rectangle( 0, 0, 4, 4, 2, 4 ) );
            test::TriangleSoup fault;
            fault.add_grid(
                p( 2, 0, 0 ), Vector< 3 >{ { 0, 4, 0 } }, Vector< 3 >{ { 0, 0, 4 } }, 4 );
            inputs.surfaces.push_back( fault.mesh() );
            inputs.lines.push_back( test::curve(
                { p( 2, 0, 2 ), p( 2, 1, 2 ), p( 2, 2, 2 ), p( 2, 3, 2 ), p( 2, 4, 2 ) } ) );
            return inputs;
        };
        // Gathers the position of every corner, read from vertex 0 of its mesh.
        const auto corner_places = []( const BRep& model ) {
            std::vector< Point< 3 > > places;
            for( const auto& corner : model.corners() )
            {
                places.push_back( corner.mesh().point( 0 ) );
            }
            return places;
        };
        // Tells whether some corner lies at place within inexact_equal tolerance.
        const auto has_corner_at = [&]( const BRep& model, const Point< 3 >& place ) {
            const auto places = corner_places( model );
            return std::any_of( places.begin(), places.end(),
                [&place]( const Point< 3 >& corner ) { return corner.inexact_equal( place ); } );
        };
        {
            const auto inputs = crossing();
            const auto [model, mappings] = inputs.build();
            const auto intersection =
                component_outputs( mappings, LINE, inputs.lines[0]->id() );
            ASSERT_EQ( intersection.size(), 1u );
            // One line of four edges runs along the crossing; each input is cut in two, giving
            // four surfaces that all meet on that line.
            EXPECT_EQ( model.line( intersection[0] ).mesh().nb_edges(), 4u );
            EXPECT_EQ( model.nb_incidences( intersection[0] ), 4u );
            EXPECT_EQ( model.nb_surfaces(), 4u );
            // The inner points y = 1, 2, 3 get no corner; corners appear only at the line's ends,
            // y = 0 and y = 4.
            for( const auto y : { 1., 2., 3. } )
            {
                EXPECT_FALSE( has_corner_at( model, p( 2, y, 2 ) ) ) << "y = " << y;
            }
            EXPECT_TRUE( has_corner_at( model, p( 2, 0, 2 ) ) );
            EXPECT_TRUE( has_corner_at( model, p( 2, 4, 2 ) ) );
            EXPECT_TRUE( test::is_valid_brep( model ) );
            expect_mappings_in_place( model, mappings, inputs );
        }
        {
            // Without the input line the shared polyline still cuts both
            // surfaces: it becomes the one line they all four meet on, so
            // remeshing keeps them conformal along it.
            auto inputs = crossing();
            // Clearing the lines leaves both surfaces, so the crossing must be found from the
            // shared vertices alone.
            inputs.lines.clear();
            const auto [model, mappings] = inputs.build();
            EXPECT_EQ( model.nb_surfaces(), 4u );
            std::vector< uuid > intersection;
            // The crossing line is the one incident to all four surfaces, and exactly one line
            // must meet that.
            for( const auto& line : model.lines() )
            {
                if( model.nb_incidences( line.id() ) == 4 )
                {
                    intersection.push_back( line.id() );
                }
            }
            ASSERT_EQ( intersection.size(), 1u );
            EXPECT_EQ( model.line( intersection[0] ).mesh().nb_edges(), 4u );
            for( const auto y : { 1., 2., 3. } )
            {
                EXPECT_FALSE( has_corner_at( model, p( 2, y, 2 ) ) ) << "y = " << y;
            }
            EXPECT_TRUE( test::is_valid_brep( model ) );
            expect_mappings_in_place( model, mappings, inputs );
        }
        {
            // A third surface touching the line at its middle vertex only
            // does not run along it there: that vertex keeps its corner.
            auto inputs = crossing();
            // The third surface is a small fan whose only contact with the crossing is vertex 0 at
            // (2,2,2).
            inputs.surfaces.push_back( test::TriangleSoup{
                { p( 2, 2, 2 ), p( 3, 1.5, 3 ), p( 3, 2.5, 3 ), p( 3.5, 2, 2.5 ) },
                { { 0, 1, 2 }, { 0, 2, 3 }, { 0, 3, 1 } } }
                                           .mesh() );
            const auto [model, mappings] = inputs.build();
            // The fan forces a corner at the middle vertex. The neighbours at y = 1 and y = 3
            // still get none, so the input line splits into exactly two lines.
            EXPECT_TRUE( has_corner_at( model, p( 2, 2, 2 ) ) );
            EXPECT_FALSE( has_corner_at( model, p( 2, 1, 2 ) ) );
            EXPECT_FALSE( has_corner_at( model, p( 2, 3, 2 ) ) );
            EXPECT_EQ( component_outputs( mappings, LINE, inputs.lines[0]->id() ).size(), 2u );
            EXPECT_TRUE( test::is_valid_brep( model ) );
            expect_mappings_in_place( model, mappings, inputs );
        }
    }
} // namespace orvane

namespace orvane
{
    TEST_F( BuildBRepFromMeshes, NonManifoldAndFlatSurfacesStillGiveValidModels )
    {
        // Two fans meeting at one vertex of one mesh (non-manifold vertex
        // 0), and a mesh whose triangles are all flat.
        Inputs bowtie;
        // Two triangles share only vertex 0 at the origin, one on each side of it.
        bowtie.surfaces.push_back( test::TriangleSoup{
            { p( 0, 0 ), p( 1, 0 ), p( 1, 1 ), p( -1, 0 ), p( -1, -1 ) },
            { { 0, 1, 2 }, { 0, 3, 4 } } }
                                       .mesh() );
        const auto [model, mappings] = bowtie.build();
        // The shared vertex becomes one corner. Each triangle becomes its own surface with its
        // border as one line.
        EXPECT_EQ( counts( model ), ( Counts{ 1, 2, 2, 0 } ) );
        EXPECT_TRUE( test::is_valid_brep( model ) );
        expect_mappings_in_place( model, mappings, bowtie );

        Inputs flat;
        // All four points lie on the x axis, so both triangles have zero area.
        flat.surfaces.push_back( test::TriangleSoup{
            { p( 0, 0 ), p( 1, 0 ), p( 2, 0 ), p( 3, 0 ) }, { { 0, 1, 2 }, { 0, 2, 3 } } }
                                     .mesh() );
        // Without any normal the surface closes no volume; its triangles
        // stay as flat as they came.
        const auto [flat_model, flat_mappings] = flat.build();
        // The flat mesh gives one surface with one border line and, having no normal, no block.
        EXPECT_EQ( counts( flat_model ), ( Counts{ 0, 1, 1, 0 } ) );
        // Mesh checks are turned off because the triangles stay degenerate; only the model's
        // topology is checked.
        EXPECT_TRUE( test::is_valid_brep( flat_model, { .check_meshes = false } ) );
    }
} // namespace orvane
