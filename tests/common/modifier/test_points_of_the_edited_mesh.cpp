/*
 * Runs each vertex-creating edit of the solid, surface, curve and model modifiers on a freshly
 * built mesh or model whose vertex count is 16 or 64, handing the edit a reference to one of that
 * mesh's own points. Each test keeps its cases in a table of lambdas, loops over them under
 * SCOPED_TRACE, builds a new mesh, builder and modifier per case, and compares the created
 * vertex's point with a copy taken before the edit. The model tests look up the returned unique
 * vertex and check every component vertex attached to it through expect_unique_vertex_at.
 */
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_component_mesh_edges.hpp>
#include <openorvane/model/model_component_mesh_polygons.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>
#include <common/modifier/common_modifier_model_library.hpp>
#include <common/modifier/common_modifier_solid_library.hpp>
#include <common/modifier/edged_curve_modifier.hpp>
#include <common/modifier/tetrahedral_collapse_validity.hpp>
#include <common/modifier/tetrahedral_solid_modifier.hpp>
#include <common/modifier/triangulated_surface_modifier.hpp>

#include <tests/support/brep_fixtures.hpp>
#include <tests/support/solid_fixtures.hpp>
#include <tests/support/surface_fixtures.hpp>

// Every edit that creates a vertex, given a point of the very mesh it edits
// at a moment when the mesh's coordinate array is exactly full. The array
// starts at 16 points and doubles, and the fixtures create their points one
// at a time, so meshes of 16, 64 or 256 vertices are full: the new vertex
// moves every point, the one passed by reference included. The new vertex
// must still land on the point as it was.

namespace
{
    using namespace orvane;

    // Builds a 3D point from three coordinates; used below to pad the tetrahedron model's surface
    // and block meshes.
    Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    // One solid edit: the vertex whose point is passed in and a lambda that performs the edit and
    // returns the index of the vertex it created.
    struct SolidCase
    {
        std::string name;
        /// The vertex whose point is passed to the edit.
        index_t source;
        // The solid comes in as const only so the lambda can look up edges and facets; all changes
        // go through the modifier.
        std::function< index_t(
            const TetrahedralSolid< 3 >&, TetrahedralSolidModifier&, const Point< 3 >& ) >
            edit;
    };

    TEST( PointsOfTheEditedMesh, tetrahedral_solid_edits )
    {
        // Called once here, before any solid, builder or modifier of the cases is created.
        CommonModifierSolidLibrary::initialize();
        // Edge (1,1,0)-(1,0,0) of the 3x3x3 grid, collapsed onto (1,0,0).
        const auto collapsed = []( const TetrahedralSolid< 3 >& solid ) {
            // Looked up afresh on each call, since an edge index belongs to one case's solid; both
            // calls at the collapse case run before the collapse, so they return the same edge.
            return solid.edges().edge_from_vertices( { 5, 1 } ).value();
        };
        const std::vector< SolidCase > cases{
            { "split_tetrahedron", 1,
                []( const TetrahedralSolid< 3 >&, TetrahedralSolidModifier& modifier,
                    const Point< 3 >& at ) {
                    // Tetrahedron 0 receives the point of vertex 1; the test checks only where the
                    // new vertex lands, not whether the point lies inside that tetrahedron.
                    return modifier.split_tetrahedron( 0, at ).new_vertex;
                } },
            { "split_facet of a polyhedron facet", 5,
                []( const TetrahedralSolid< 3 >& solid, TetrahedralSolidModifier& modifier,
                    const Point< 3 >& at ) {
                    // Facet (0, 1, 5) is taken as seen from a tetrahedron here and as an entry of
                    // the facet table in the next case, so both split_facet overloads get the
                    // aliased point; source 5 is a corner of that facet.
                    const auto facet = solid.polyhedron_facet_from_vertices( { 0, 1, 5 } );
                    return modifier.split_facet( facet.value(), at ).new_vertex;
                } },
            { "split_facet of the facet table", 5,
                []( const TetrahedralSolid< 3 >& solid, TetrahedralSolidModifier& modifier,
                    const Point< 3 >& at ) {
                    const auto facet = solid.facets().facet_from_vertices( { 0, 1, 5 } );
                    return modifier.split_facet( facet.value(), at ).new_vertex;
                } },
            { "split_edge of a polyhedron facet edge", 0,
                []( const TetrahedralSolid< 3 >& solid, TetrahedralSolidModifier& modifier,
                    const Point< 3 >& at ) {
                    // Edge (0, 5) is looked up from a polyhedron facet here and from the edge
                    // table in the next case; source 0 is one of its ends.
                    const auto edge = solid.polyhedron_facet_edge_from_vertices( { 0, 5 } );
                    return modifier.split_edge( edge.value(), at ).new_vertex;
                } },
            { "split_edge of the edge table", 0,
                []( const TetrahedralSolid< 3 >& solid, TetrahedralSolidModifier& modifier,
                    const Point< 3 >& at ) {
                    const auto edge = solid.edges().edge_from_vertices( { 0, 5 } );
                    return modifier.split_edge( edge.value(), at ).new_vertex;
                } },
            { "collapse_edge of the edge table", 1,
                [collapsed]( const TetrahedralSolid< 3 >& solid,
                    TetrahedralSolidModifier& modifier, const Point< 3 >& at ) {
                    // Checks, through the overload taking an edge index and a kept end, that the
                    // collapse is accepted before it is carried out, so a refused collapse is
                    // reported apart from a misplaced point.
                    EXPECT_TRUE( is_collapse_edge_valid( solid, collapsed( solid ), 1 ) );
                    return modifier.collapse_edge( collapsed( solid ), at ).new_vertex;
                } },
            { "collapse_edge of a polyhedron facet edge", 1,
                []( const TetrahedralSolid< 3 >& solid, TetrahedralSolidModifier& modifier,
                    const Point< 3 >& at ) {
                    // The same edge (5, 1) as the previous case, reached from a polyhedron facet,
                    // collapsed onto the point of vertex 1.
                    const auto edge = solid.polyhedron_facet_edge_from_vertices( { 5, 1 } );
                    return modifier.collapse_edge( edge.value(), at ).new_vertex;
                } },
        };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            // A new grid for each case, so every edit starts from exactly 64 points and none sees
            // another case's changes.
            auto solid = test::grid_tetrahedral_solid( 3, 3, 3 );
            // A 3x3x3 grid has 4 x 4 x 4 = 64 vertices, which makes the coordinate array exactly
            // full.
            ASSERT_EQ( solid->nb_vertices(), 64 );
            // Edges and facets are enabled before the builder and modifier exist, because the
            // cases look up the edge and facet tables.
            solid->enable_edges();
            solid->enable_facets();
            auto builder = TetrahedralSolidBuilder< 3 >::create( *solid );
            TetrahedralSolidModifier modifier{ *solid, *builder };
            // Declared with plain auto, so this is a copy and stays valid after the edit grows the
            // array.
            const auto expected = solid->point( test_case.source );
            const auto vertex =
                test_case.edit( *solid, modifier, solid->point( test_case.source ) );
            // The created vertex is appended after vertices 0 to 63, hence index 64.
            ASSERT_EQ( vertex, 64 );
            EXPECT_EQ( solid->point( vertex ), expected );
        }
    }

    template < typename T >
    class PointsOfTheEditedSurfaceOrCurve : public ::testing::Test
    {
    public:
        // Taken from the std::integral_constant of the type parameter, so each typed test is
        // compiled for 2D and for 3D.
        static constexpr index_t dimension = T::value;

        // Runs once for each dimension, before that dimension's tests.
        static void SetUpTestSuite()
        {
            test::initialize_surface_meshes();
        }
    };

    using Dimensions = ::testing::Types< std::integral_constant< index_t, 2 >,
        std::integral_constant< index_t, 3 > >;
    // Instantiates every typed test of the fixture for dimensions 2 and 3.
    TYPED_TEST_SUITE( PointsOfTheEditedSurfaceOrCurve, Dimensions );

    TYPED_TEST( PointsOfTheEditedSurfaceOrCurve, surface_edits )
    {
        constexpr auto dimension = TestFixture::dimension;
        using Surface = TriangulatedSurface< dimension >;
        using Modifier = TriangulatedSurfaceEpsilonModifier< dimension >;
        using Base = TriangulatedSurfaceModifier< dimension >;
        // Surface counterpart of SolidCase, with the point and edit types depending on the
        // dimension.
        struct SurfaceCase
        {
            std::string name;
            index_t source;
            std::function< index_t( const Surface&, Modifier&, const Point< dimension >& ) >
                edit;
        };
        // Vertex (i, j) of the 3x3 grid is i + 4j; polygon 0 is (0, 1, 5).
        const std::vector< SurfaceCase > cases{
            { "split_triangle", 5,
                []( const Surface&, Modifier& modifier, const Point< dimension >& at ) {
                    // Polygon 0 is split at the point of its own corner 5.
                    return modifier.split_triangle( 0, at ).new_vertex;
                } },
            { "split_edge", 0,
                []( const Surface&, Modifier& modifier, const Point< dimension >& at ) {
                    // The cast calls the base modifier's split_edge, which returns the new vertex
                    // directly, rather than the epsilon modifier's overload used in the next case.
                    return static_cast< Base& >( modifier )
                        .split_edge( PolygonEdge{ 0, 0 }, at )
                        .new_vertex;
                } },
            { "snapping split_edge", 15,
                []( const Surface&, Modifier& modifier, const Point< dimension >& at ) {
                    // The epsilon modifier's overload returns the created vertex under .info;
                    // source 15 is the grid vertex (3, 3), away from polygon 0.
                    return modifier.split_edge( PolygonEdge{ 0, 0 }, at ).info.new_vertex;
                } },
            { "collapse_edge of the edge table", 5,
                []( const Surface& surface, Modifier& modifier,
                    const Point< dimension >& at ) {
                    // Edge (5, 6) joins grid vertices (1, 1) and (2, 1); this case passes end 5's
                    // point through the edge table, the next one end 6's point through a polygon
                    // edge.
                    const auto edge = surface.edges().edge_from_vertices( { 5, 6 } );
                    return modifier.collapse_edge( edge.value(), at ).new_vertex;
                } },
            { "collapse_edge of a polygon edge", 6,
                []( const Surface& surface, Modifier& modifier,
                    const Point< dimension >& at ) {
                    const auto edge = surface.polygon_edge_from_vertices( 5, 6 );
                    return modifier.collapse_edge( edge.value(), at ).new_vertex;
                } },
        };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            // 3x3 cells give 4 x 4 = 16 vertices, the starting capacity of the coordinate array.
            auto surface = test::grid_surface< dimension >( 3, 3 );
            ASSERT_EQ( surface->nb_vertices(), 16 );
            // Needed for the edge-table lookup in the collapse case.
            surface->enable_edges();
            auto builder = TriangulatedSurfaceBuilder< dimension >::create( *surface );
            Modifier modifier{ *surface, *builder };
            const auto expected = surface->point( test_case.source );
            const auto vertex =
                test_case.edit( *surface, modifier, surface->point( test_case.source ) );
            // The created vertex follows vertices 0 to 15.
            ASSERT_EQ( vertex, 16 );
            EXPECT_EQ( surface->point( vertex ), expected );
        }
    }

    TYPED_TEST( PointsOfTheEditedSurfaceOrCurve, curve_edits )
    {
        constexpr auto dimension = TestFixture::dimension;
        // Each pass builds its own polyline, so the collapse starts from the same 16 vertices as
        // the split.
        for( const bool collapse : { false, true } )
        {
            SCOPED_TRACE( collapse ? "collapse_edge" : "split_edge" );
            // 15 segments give 16 vertices, filling the coordinate array exactly.
            auto curve = test::polyline< dimension >( 15 );
            ASSERT_EQ( curve->nb_vertices(), 16 );
            auto builder = EdgedCurveBuilder< dimension >::create( *curve );
            EdgedCurveModifier< dimension > modifier{ *curve, *builder };
            // The split passes the point of vertex 10, a vertex unrelated to the split edge 3; the
            // collapse passes the point of vertex 3.
            const index_t source = collapse ? 3 : 10;
            const auto expected = curve->point( source );
            const auto vertex = collapse
                                    ? modifier.collapse_edge( 3, curve->point( source ) ).new_vertex
                                    : modifier.split_edge( 3, curve->point( source ) );
            ASSERT_EQ( vertex, 16 );
            EXPECT_EQ( curve->point( vertex ), expected );
        }
    }

    class PointsOfTheEditedModel : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // Runs once before the model tests build any modifier.
            CommonModifierModelLibrary::initialize();
        }

        /// Every component vertex of the unique vertex lies on the point.
        static void expect_unique_vertex_at( BRepGeometricModifier& modifier,
            const BRep& model,
            index_t unique_vertex,
            const Point< 3 >& expected )
        {
            // Every mesh vertex of every component linked to the unique vertex.
            const auto vertices = model.component_mesh_vertices( unique_vertex );
            // An empty list would let the loop below pass without checking anything.
            EXPECT_FALSE( vertices.empty() );
            for( const auto& vertex : vertices )
            {
                // Reads each point through the modifier's implementation; the message names the
                // component type and the vertex when a point differs.
                EXPECT_EQ( modifier.impl().component_vertex_point( vertex ), expected )
                    << vertex.component_id.type().get() << " vertex " << vertex.vertex;
            }
        }
    };

    // Each edit goes to the line first, then to both surfaces: the point, a
    // vertex of the line (16 vertices), must outlive the line's growth.
    TEST_F( PointsOfTheEditedModel, edits_along_a_line )
    {
        // Model edits return the index of the new unique vertex rather than a mesh vertex index.
        struct ModelCase
        {
            std::string name;
            index_t source;
            std::function< index_t( const test::TwoSurfacesModel&,
                BRepGeometricModifier&,
                const Point< 3 >& ) >
                edit;
        };
        const std::vector< ModelCase > cases{
            { "split_edge of a line edge", 5,
                []( const test::TwoSurfacesModel& fixture, BRepGeometricModifier& modifier,
                    const Point< 3 >& at ) {
                    // Splits edge 1 of the shared line at the point of line vertex 5.
                    return modifier.split_edge( fixture.model.line( fixture.line ), 1, at )
                        .new_unique_vertex;
                } },
            { "split_edge of a surface edge", 5,
                []( const test::TwoSurfacesModel& fixture, BRepGeometricModifier& modifier,
                    const Point< 3 >& at ) {
                    const auto& surface = fixture.model.surface( fixture.surface0 );
                    const auto edge = surface.mesh().polygon_edge_from_vertices( 1, 2 );
                    // The edit starts on a surface edge, so the aliased line point must survive
                    // the edit reaching the line.
                    return modifier.split_edge( surface, edge.value(), at ).new_unique_vertex;
                } },
            { "collapse_edge", 1,
                []( const test::TwoSurfacesModel& fixture, BRepGeometricModifier& modifier,
                    const Point< 3 >& at ) {
                    const auto& line = fixture.model.line( fixture.line );
                    // Collapses line edge 1, given as its component mesh edges and its unique end
                    // vertices, onto the point of line vertex 1.
                    return modifier
                        .collapse_edge( component_mesh_edges( fixture.model, line, 1 ),
                            edge_unique_vertices( fixture.model, line, 1 ), at )
                        .new_unique_vertex;
                } },
        };
        for( const auto& test_case : cases )
        {
            SCOPED_TRACE( test_case.name );
            auto fixture = test::two_grid_surfaces_sharing_a_line( 15 );
            auto& model = fixture.model;
            const auto& line_mesh = model.line( fixture.line ).mesh();
            // The fixture's 15-segment line has 16 vertices, so the line's coordinate array is
            // full when the edit starts.
            ASSERT_EQ( line_mesh.nb_vertices(), 16 );
            BRepBuilder builder{ model };
            BRepGeometricModifier modifier{ model, builder };
            // A copy; line_mesh.point returns a reference into the array the edit will grow.
            const auto expected = line_mesh.point( test_case.source );
            const auto unique_vertex =
                test_case.edit( fixture, modifier, line_mesh.point( test_case.source ) );
            expect_unique_vertex_at( modifier, model, unique_vertex, expected );
        }
    }

    // The tetrahedron model, with the surface opposite point 0 and the block
    // padded with isolated vertices up to 16: a model triangle split goes to
    // the surface, then to the block, with a point of the surface; a
    // tetrahedron split takes a point of the block.
    TEST_F( PointsOfTheEditedModel, triangle_and_tetrahedron_splits )
    {
        for( const bool triangle : { true, false } )
        {
            SCOPED_TRACE( triangle ? "split_triangle" : "split_tetrahedron" );
            auto fixture = test::tetrahedron_model();
            auto& model = fixture.model;
            BRepBuilder builder{ model };
            const auto& surface = model.surface( fixture.surfaces[0] );
            const auto& block = model.block( fixture.block );
            {
                auto surface_builder = builder.surface_mesh_builder( surface.id() );
                // Each mesh gets one chosen point, then padding points at x = 2 (surface) or x = 3
                // (block) with y equal to the loop index, so no two padding points coincide, until
                // both meshes hold 16 vertices.
                surface_builder->create_point( point( 1. / 3, 1. / 3, 1. / 3 ) );
                for( index_t v = surface.mesh().nb_vertices(); v < 16; v++ )
                {
                    surface_builder->create_point( point( 2, v, 0 ) );
                }
                auto block_builder = builder.block_mesh_builder( block.id() );
                block_builder->create_point( point( 0.1, 0.2, 0.3 ) );
                for( index_t v = block.mesh().nb_vertices(); v < 16; v++ )
                {
                    block_builder->create_point( point( 3, v, 0 ) );
                }
            }
            // Both arrays must be exactly full so that the split grows the mesh whose point is
            // passed in.
            ASSERT_EQ( surface.mesh().nb_vertices(), 16 );
            ASSERT_EQ( block.mesh().nb_vertices(), 16 );
            BRepGeometricModifier modifier{ model, builder };
            // A reference into the surface mesh for the triangle split and into the block mesh for
            // the tetrahedron split.
            const auto& source =
                triangle ? surface.mesh().point( 3 ) : block.mesh().point( 4 );
            const auto expected = source;
            const auto unique_vertex =
                triangle
                    ? modifier
                          .split_triangle(
                              component_mesh_polygons( model, surface, 0 ), source )
                          .new_unique_vertex
                    : modifier.split_tetrahedron( block, 0, source ).new_unique_vertex;
            expect_unique_vertex_at( modifier, model, unique_vertex, expected );
            if( triangle )
            {
                // A triangle split must create the new unique vertex in exactly two components,
                // the surface and the block.
                EXPECT_EQ( model.component_mesh_vertices( unique_vertex ).size(), 2 );
            }
        }
    }
} // namespace
