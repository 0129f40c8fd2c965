/*
 * Tests for the surface stage of the BRep remesher: registering a remeshed surface's unique
 * vertices, the state a SurfaceRemesher builds (boundary setup, polygon writing, removal of
 * duplicated triangles and of closed pieces), and the driver that runs one remesher per listed
 * surface. Most tests first build a RemeshingRun and run preparation, corners and lines, because
 * surface boundary setup reads the attribute the line stage writes. Remeshers subclass
 * SurfaceRemesher and override do_remesh, working on impl(): they map input vertices to output
 * vertices, write polygons, then leave cleanup and registration to the driver. Driver tests
 * compare concurrent results with a serial run to check ordering rules.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include <gtest/gtest.h>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/basic/progress_logger.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep_builder.hpp>

#include <common/modifier/brep_geometric_modifier.hpp>

#include <conversion/conversion_model_library.hpp>
#include <conversion/model_builder_from_meshes.hpp>

#include <simplex/corner/corner_remesher.hpp>
#include <simplex/line/line_remesher.hpp>
#include <simplex/metric/constant_metric.hpp>
#include <simplex/model_splitter.hpp>
#include <simplex/remeshed_component.hpp>
#include <simplex/surface/surface_remesher.hpp>
#include <simplex/surface/surface_remeshing_driver.hpp>

#include <tests/simplex/remeshing_fixtures.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/brep_fixtures.hpp>
#include <tests/support/conformal_meshes.hpp>
#include <tests/support/surface_checks.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;
    using Remesher = internal::SurfaceRemesher< RemeshingData< BRep > >;

    /// A per-surface remesher that copies the input surface mesh, its fixed
    /// vertices through their output vertices; or that writes nothing, or
    /// throws, when told so.
    class CopyingRemesher final : public Remesher
    {
    public:
        // Two switches: write false makes do_remesh return without writing anything, and a
        // non-empty failure string makes it throw that string.
        CopyingRemesher( RemeshingData< BRep >& data,
            const Surface< 3 >& surface,
            bool write,
            std::string failure )
            : Remesher( data, surface ), write_( write ), failure_( std::move( failure ) )
        {
        }

    protected:
        void do_remesh() override
        {
            // The throw is checked first, so a failing surface never writes, whatever write_ says.
            if( !failure_.empty() )
            {
                throw OpenOrvaneException{ failure_ };
            }
            // Only the boundary vertices made during setup remain, with no polygons; the driver
            // then reports "Remeshed surface empty", as the driver test cases expect.
            if( !write_ )
            {
                return;
            }
            auto& state = impl();
            // Maps input vertex to output vertex: boundary vertices reuse the output vertex
            // created during boundary setup, and the rest get a new point at the same position.
            // For example, if input vertex 2 was fixed to output 1, map[2] is 1 and no point is
            // created for it.
            std::vector< index_t > map( state.mesh.nb_vertices() );
            for( index_t v = 0; v < state.mesh.nb_vertices(); v++ )
            {
                const auto found = state.fixed_vertex_outputs.find( v );
                map[v] = found != state.fixed_vertex_outputs.end()
                             ? found->second
                             : state.output_builder->create_point( state.mesh.point( v ) );
            }
            // Copies every input polygon through the map; the adjacency test shows the copy keeps
            // the input adjacencies.
            state.write_polygons( state.mesh, map );
        }

    private:
        // When false, do_remesh returns without creating points or polygons.
        bool write_;
        // Message thrown by do_remesh; empty means do not throw.
        std::string failure_;
    };

    /// A copying remesher that also glues a closed sliver onto the copy:
    /// four triangles enclosing a thin tetrahedron, one of whose edges is a
    /// border edge of the copy between two line vertices, as the remeshing
    /// of a hole piece running along a line edge both ways writes it. That
    /// edge is then shared by three triangles and its ends join two
    /// separate fans each.
    class SliverRemesher final : public Remesher
    {
    public:
        SliverRemesher( RemeshingData< BRep >& data, const Surface< 3 >& surface )
            : Remesher( data, surface )
        {
        }

    protected:
        // Copies the input like CopyingRemesher, then takes the first border edge found whose two
        // ends are both fixed vertices and closes a thin tetrahedron over it. If no such edge
        // exists, the test fails.
        void do_remesh() override
        {
            auto& state = impl();
            std::vector< index_t > map( state.mesh.nb_vertices() );
            // Output ids of the fixed vertices, so the edge search below can test ends in output
            // numbering.
            absl::flat_hash_set< index_t > fixed;
            for( index_t v = 0; v < state.mesh.nb_vertices(); v++ )
            {
                const auto found = state.fixed_vertex_outputs.find( v );
                map[v] = found != state.fixed_vertex_outputs.end()
                             ? found->second
                             : state.output_builder->create_point( state.mesh.point( v ) );
                if( found != state.fixed_vertex_outputs.end() )
                {
                    fixed.insert( found->second );
                }
            }
            state.write_polygons( state.mesh, map );
            const auto& output = state.output_mesh;
            // Polygon p and local edge e: the edge is on the border exactly when polygon_adjacent
            // is empty.
            for( index_t p = 0; p < output.nb_polygons(); p++ )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    const auto a = output.polygon_vertex( { p, e } );
                    // Edge e runs from polygon_vertex(p, e) to its second end, given by
                    // polygon_edge_vertex with index 1.
                    const auto b = output.polygon_edge_vertex( { p, e }, 1 );
                    if( output.polygon_adjacent( { p, e } ) || !fixed.contains( a )
                        || !fixed.contains( b ) )
                    {
                        continue;
                    }
                    // c and d are offset from the edge midpoint in different directions, so the
                    // four triangles enclose a small volume instead of lying flat.
                    const auto middle = ( output.point( a ) + output.point( b ) ) * 0.5;
                    const auto c = state.output_builder->create_point(
                        middle + Vector< 3 >{ { 0.01, 0.02, 0.03 } } );
                    const auto d = state.output_builder->create_point(
                        middle + Vector< 3 >{ { -0.02, 0.01, 0.02 } } );
                    // Both b-a-c and a-b-d contain the edge a-b, so together with the copied
                    // polygon that edge ends up in three triangles.
                    for( const auto& triangle : { std::array< index_t, 3 >{ b, a, c },
                             std::array< index_t, 3 >{ a, b, d },
                             std::array< index_t, 3 >{ b, c, d },
                             std::array< index_t, 3 >{ a, d, c } } )
                    {
                        state.output_builder->create_polygon( triangle );
                    }
                    // Adjacencies are recomputed so the four new triangles carry adjacency
                    // information, like the copied ones.
                    state.output_builder->compute_polygon_adjacencies();
                    // Only one sliver per surface: the first qualifying edge ends the search.
                    return;
                }
            }
            // FAIL records a fatal failure and returns from this void function. This is reached
            // only when no border edge has two fixed ends.
            FAIL() << "no border edge between two line vertices";
        }
    };

    /// Makes copying remeshers; surface k of `empty` writes nothing, and
    /// surface k of `failing` throws "failure k".
    internal::SurfaceRemesherMaker copying_maker( const BRep& model,
        std::set< index_t > empty = {},
        std::set< index_t > failing = {} )
    {
        // ids is in model surface order, and k is a surface's position in it. That position is the
        // key looked up in empty and failing.
        const auto ids = ids_of( model.surfaces() );
        // The sets are captured by value, so the returned maker outlives the caller's arguments.
        return [ids, empty, failing]( RemeshingData< BRep >& data, const Surface< 3 >& surface ) {
            const auto k = static_cast< index_t >(
                std::find( ids.begin(), ids.end(), surface.id() ) - ids.begin() );
            // Surface at position 1 in failing throws "failure 1"; a surface in empty is built
            // with write false.
            return std::unique_ptr< Remesher >{ std::make_unique< CopyingRemesher >( data,
                surface, !empty.contains( k ),
                failing.contains( k ) ? "failure " + std::to_string( k ) : std::string{} ) };
        };
    }

    // Runs preparation, corner and line stages in that order, leaving the run ready for the
    // surface stage; the boundary-setup test shows that stage needs the line attribute.
    std::unique_ptr< RemeshingRun > remesh_to_lines( BRep&& model, const Metric< 3 >& metric )
    {
        auto run = std::make_unique< RemeshingRun >( std::move( model ), metric );
        internal::prepare_remeshing( *run->data );
        internal::remesh_corners( *run->data );
        internal::remesh_lines( *run->data );
        return run;
    }

    // The six faces from cube_faces are converted into one BRep; the conversion library is
    // initialized before its builder is used.
    BRep built_box()
    {
        ConversionModelLibrary::initialize();
        const auto faces = cube_faces( 0, 1, 4 );
        std::vector< const SurfaceMesh< 3 >* > pointers;
        for( const auto& face : faces )
        {
            pointers.push_back( face.get() );
        }
        // The builder returns a tuple; only the model, its first element, is kept.
        return std::get< 0 >( detail::build_brep_from_meshes( {}, {}, pointers ) );
    }

    /// Separate flat squares, one surface each, square k an n_k x n_k grid
    /// at height k.
    BRep stacked_squares( const std::vector< index_t >& resolutions )
    {
        // The squares are at different heights, so they share no vertex and each becomes its own
        // surface.
        ConversionModelLibrary::initialize();
        std::vector< std::unique_ptr< TriangulatedSurface< 3 > > > squares;
        std::vector< const SurfaceMesh< 3 >* > pointers;
        for( index_t k = 0; k < resolutions.size(); k++ )
        {
            squares.push_back( rectangle( 0, 0, 1, 1, k, resolutions[k] ) );
            pointers.push_back( squares.back().get() );
        }
        return std::get< 0 >( detail::build_brep_from_meshes( {}, {}, pointers ) );
    }

    /// The surfaces of a stacked_squares model, square k at position k.
    std::vector< uuid > squares_by_height( const BRep& model )
    {
        // Sized to the surface count, so a height outside 0..n-1 makes at() throw instead of
        // writing out of range.
        std::vector< uuid > ids( model.nb_surfaces() );
        for( const auto& surface : model.surfaces() )
        {
            // A square's height is the z of any of its vertices, read here from vertex 0; lround
            // maps height k, for example 2.0, to slot 2.
            const auto height = surface.mesh().point( 0 ).value( 2 );
            ids.at( static_cast< std::size_t >( std::lround( height ) ) ) = surface.id();
        }
        return ids;
    }

    // Returns what() of a std::exception thrown by job, or "no error" if it returns normally, so
    // tests can compare exact messages.
    std::string error_of( const std::function< void() >& job )
    {
        try
        {
            job();
        }
        catch( const std::exception& error )
        {
            return error.what();
        }
        return "no error";
    }

    // The output surface is found through the input-to-output component mapping kept in the
    // remeshing data.
    const SurfaceMesh< 3 >& output_mesh_of(
        const RemeshingRun& run, const Surface< 3 >& input_surface )
    {
        return run.output
            .surface( internal::output_component_id( *run.data, input_surface.component_id() ) )
            .mesh();
    }

    /// One registration result on the output surface of surface0 of the
    /// two-surface model.
    struct RegistrationCase
    {
        // Label shown by SCOPED_TRACE.
        const char* name;
        // Per output vertex: NO_ID asks for a new unique vertex, any other value is an existing
        // unique vertex to link to.
        std::vector< index_t > unique_vertices;
    };
} // namespace

// Listed vertices are linked as given, and NO_ID vertices get new unique vertices numbered from
// the previous count, in vertex order. With before = n, "shared and own" {0, NO_ID, 1, NO_ID}
// gives {0, n, 1, n+1}. An empty list creates nothing.
TEST( RemeshedComponent, registration_links_listed_vertices_and_creates_the_others )
{
    for( const auto& test_case :
        { RegistrationCase{ "all own", { NO_ID, NO_ID, NO_ID, NO_ID } },
            RegistrationCase{ "shared and own", { 0, NO_ID, 1, NO_ID } },
            RegistrationCase{ "empty", {} } } )
    {
        SCOPED_TRACE( test_case.name );
        auto fixture = two_surfaces_sharing_a_line();
        BRepBuilder builder{ fixture.model };
        // Count before registration; new unique vertices are expected to start at this index.
        const auto before = fixture.model.nb_unique_vertices();
        internal::RemeshedComponent result{ { Surface< 3 >::component_type_static(),
            fixture.surface0 } };
        result.unique_vertices = test_case.unique_vertices;
        internal::register_unique_vertices( builder, result );
        const auto nb_own = static_cast< index_t >(
            std::count( result.unique_vertices.begin(), result.unique_vertices.end(), NO_ID ) );
        ASSERT_EQ( fixture.model.nb_unique_vertices(), before + nb_own );
        // Next fresh unique vertex expected; it advances only on NO_ID entries, which checks the
        // numbering order.
        auto next_new = before;
        for( index_t v = 0; v < result.unique_vertices.size(); v++ )
        {
            const auto expected =
                result.unique_vertices[v] == NO_ID ? next_new++ : result.unique_vertices[v];
            EXPECT_EQ( fixture.model.unique_vertex( { result.component, v } ), expected ) << v;
        }
    }
}

// The line stage is skipped here, and its result is written straight into the remeshed-line
// attribute, whose default is NO_ID.
TEST( SurfaceRemesher, boundary_setup_ties_kept_line_vertices_and_internal_corners )
{
    // Surface0 of the two-surface model is bounded by the line (vertices
    // (0,0,0), (0.5,0,0), (1,0,0)); the line remeshing is replaced by hand:
    // its middle vertex is dropped.
    auto fixture = two_surfaces_sharing_a_line();
    const ConstantMetric< 3 > metric{ 1. };
    RemeshingRun run{ std::move( fixture.model ), metric };
    internal::prepare_remeshing( *run.data );
    auto& line_mesh = run.data->input_builder.modifiable_line( fixture.line ).get_modifiable_mesh();
    const auto remeshed = line_mesh.vertex_attribute_manager()
                              .find_or_create_attribute< VariableAttribute, index_t >(
                                  internal::REMESHED_LINE_ATTRIBUTE, NO_ID );
    // Line vertices 0 and 2 are marked kept with unique vertices 7 and 9; vertex 1 keeps NO_ID,
    // which means dropped.
    remeshed->set_value( 0, 7 );
    remeshed->set_value( 2, 9 );
    const auto& surface = run.data->input.surface( fixture.surface0 );
    Remesher::Impl state{ *run.data, surface };
    state.add_boundary_vertices();
    // Surface0 holds the line as vertices 0, 1, 2: the middle one gets no
    // output vertex.
    ASSERT_EQ( state.fixed_macro_vertices, ( std::vector< index_t >{ 0, 2 } ) );
    // Output vertices are created in input order of the kept vertices: input 0 becomes output 0,
    // input 2 becomes output 1.
    EXPECT_EQ( state.fixed_vertex_outputs.at( 0 ), 0u );
    EXPECT_EQ( state.fixed_vertex_outputs.at( 2 ), 1u );
    EXPECT_EQ( state.output_mesh.nb_vertices(), 2u );
    EXPECT_EQ( state.output_mesh.point( 1 ), surface.mesh().point( 2 ) );
    // The result's unique-vertex list takes the values read from the line attribute, one per fixed
    // output vertex.
    EXPECT_EQ( state.result.unique_vertices, ( std::vector< index_t >{ 7, 9 } ) );
    // Padding covers output vertices made later.
    state.output_builder->create_point( Point< 3 >{ { 0.5, 1., 0. } } );
    EXPECT_EQ( state.release_result().unique_vertices,
        ( std::vector< index_t >{ 7, 9, NO_ID } ) );
}

// prepare_remeshing alone does not create the remeshed-line attribute. Boundary setup then fails
// with the attribute manager's message instead of treating the line as unremeshed.
TEST( SurfaceRemesher, a_line_without_its_remeshed_attribute_is_refused )
{
    auto fixture = two_surfaces_sharing_a_line();
    const ConstantMetric< 3 > metric{ 1. };
    RemeshingRun run{ std::move( fixture.model ), metric };
    internal::prepare_remeshing( *run.data );
    Remesher::Impl state{ *run.data, run.data->input.surface( fixture.surface0 ) };
    EXPECT_EQ( error_of( [&state] { state.add_boundary_vertices(); } ),
        "[AttributeManager::find_attribute] You have to create an attribute before using "
        "it. See find_or_create_attribute method and derived classes of ReadOnlyAttribute." );
}

// Copies are compared as cycles, so 0-1-2 and 1-2-0 are the same triangle and 0-2-1 is its
// reverse. Copies that all share one orientation leave one, and copies in both orientations all
// go. In "three copies", every copy of 0-1-2 goes, only 1-3-2 remains, and after vertices 0 and 4
// go it reads 0-2-1 with unique vertices {11, 12, 13}.
TEST( SurfaceRemesher, duplicated_triangles_keep_one_same_oriented_copy )
{
    // Output vertices 0..4 with unique vertices 10..14. Vertices left
    // without triangle (always 4) are deleted and the list is renumbered.
    struct Case
    {
        const char* name;
        std::vector< std::array< index_t, 3 > > triangles;
        std::vector< std::array< index_t, 3 > > kept;
        std::vector< index_t > unique_vertices;
    };
    const std::vector< Case > cases{
        { "same orientation", { { 0, 1, 2 }, { 1, 2, 0 }, { 2, 1, 3 } },
            { { 0, 1, 2 }, { 2, 1, 3 } }, { 10, 11, 12, 13 } },
        { "opposite orientations", { { 0, 1, 2 }, { 1, 3, 2 }, { 1, 2, 3 } },
            { { 0, 1, 2 } }, { 10, 11, 12 } },
        { "three copies, both ways", { { 0, 1, 2 }, { 0, 2, 1 }, { 2, 0, 1 }, { 1, 3, 2 } },
            { { 0, 2, 1 } }, { 11, 12, 13 } },
    };
    for( const auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        auto fixture = two_surfaces_sharing_a_line();
        const ConstantMetric< 3 > metric{ 1. };
        RemeshingRun run{ std::move( fixture.model ), metric };
        internal::prepare_remeshing( *run.data );
        Remesher::Impl state{ *run.data, run.data->input.surface( fixture.surface0 ) };
        // Five distinct points; vertex v gets unique vertex 10 + v, so the renumbered list shows
        // which vertices survived.
        for( index_t v = 0; v < 5; v++ )
        {
            state.output_builder->create_point(
                Point< 3 >{ { static_cast< double >( v % 2 ), v / 2., 0. } } );
            state.set_unique_vertex( v, 10 + v );
        }
        for( const auto& triangle : test_case.triangles )
        {
            state.output_builder->create_polygon( triangle );
        }
        // Removal also deletes vertices no longer used by any triangle and renumbers the remaining
        // triangles and the unique-vertex list.
        state.remove_duplicated_triangles();
        const auto& output = state.output_mesh;
        ASSERT_EQ( output.nb_polygons(), test_case.kept.size() );
        for( index_t p = 0; p < output.nb_polygons(); p++ )
        {
            const auto& expected = test_case.kept[p];
            for( const local_index_t k : { 0, 1, 2 } )
            {
                EXPECT_EQ( output.polygon_vertex( { p, k } ), expected[k] ) << p;
            }
        }
        // Isolated vertices are gone and the unique-vertex list follows.
        EXPECT_EQ( output.nb_vertices(), test_case.unique_vertices.size() );
        EXPECT_EQ( state.result.unique_vertices, test_case.unique_vertices );
    }
}

// The map reverses vertex order, v to n-1-v, so each written corner shows that the map was
// applied. A map shorter than the vertex count is rejected through a bounds-checked access.
TEST( SurfaceRemesher, written_polygons_keep_their_adjacencies_and_refuse_unmapped_vertices )
{
    auto fixture = two_surfaces_sharing_a_line();
    const ConstantMetric< 3 > metric{ 1. };
    RemeshingRun run{ std::move( fixture.model ), metric };
    internal::prepare_remeshing( *run.data );
    const auto& surface = run.data->input.surface( fixture.surface0 );
    Remesher::Impl state{ *run.data, surface };
    std::vector< index_t > map;
    for( index_t v = 0; v < surface.mesh().nb_vertices(); v++ )
    {
        state.output_builder->create_point( surface.mesh().point( v ) );
        map.push_back( surface.mesh().nb_vertices() - 1 - v );
    }
    state.write_polygons( surface.mesh(), map );
    // Surface0 of the fixture has two triangles; after writing, their shared edge is still
    // adjacent in both directions.
    ASSERT_EQ( state.output_mesh.nb_polygons(), 2u );
    EXPECT_EQ( state.output_mesh.polygon_vertex( { 0, 0 } ), map[0] );
    EXPECT_EQ( state.output_mesh.polygon_adjacent( { 0, 1 } ), std::optional< index_t >{ 1 } );
    EXPECT_EQ( state.output_mesh.polygon_adjacent( { 1, 2 } ), std::optional< index_t >{ 0 } );
    // The last input vertex now has no map entry.
    map.pop_back();
    EXPECT_EQ( error_of( [&] { state.write_polygons( surface.mesh(), map ); } ),
        "Span::at failed bounds check" );
}

// An empty list never calls the maker and registers nothing. remesh_surfaces still runs with no
// surfaces and logs an end to its "Remeshing Surfaces" progress.
TEST( SurfaceRemeshingDriver, a_model_without_surfaces_spawns_no_task )
{
    const ConstantMetric< 3 > metric{ 1. };
    WireModel wire{ { p3( 0, 0, 0 ), p3( 1, 0, 0 ) } };
    wire.add_line( { p3( 0, 0, 0 ), p3( 1, 0, 0 ) } );
    auto run = remesh_to_lines( std::move( wire.model ), metric );
    const auto before = run->output.nb_unique_vertices();
    LoggerCapture capture;
    index_t made{ 0 };
    internal::remesh_listed_surfaces( *run->data, {},
        [&made]( RemeshingData< BRep >&, const Surface< 3 >& ) {
            made++;
            return std::unique_ptr< Remesher >{};
        } );
    internal::remesh_surfaces( *run->data );
    EXPECT_EQ( made, 0u );
    EXPECT_EQ( run->output.nb_unique_vertices(), before );
    EXPECT_NE( progress_end( capture, "Remeshing Surfaces" ), "" );
}

// A valid BRep here means every face copy shares the unique vertices of the line vertices on its
// border with its neighbours.
TEST( SurfaceRemeshingDriver, copied_surfaces_share_the_unique_vertices_of_their_lines )
{
    // With a metric equal to the grid step, the line stage keeps every line
    // vertex, so copying each input surface must give a conformal model.
    const ConstantMetric< 3 > metric{ 0.25 };
    auto run = remesh_to_lines( built_box(), metric );
    const auto surfaces = ids_of( run->data->input.surfaces() );
    ASSERT_EQ( surfaces.size(), 6u );
    internal::remesh_listed_surfaces( *run->data, surfaces, copying_maker( run->data->input ) );
    for( const auto& surface : run->data->input.surfaces() )
    {
        EXPECT_EQ( output_mesh_of( *run, surface ).nb_polygons(), surface.mesh().nb_polygons() );
        EXPECT_TRUE( is_valid_triangulated_surface( dynamic_cast< const TriangulatedSurface< 3 >& >(
            output_mesh_of( *run, surface ) ) ) );
    }
    EXPECT_TRUE( is_valid_brep( run->output ) );
}

// Equal vertex counts show that the sliver's two extra points go too, not just its triangles.
// surface_modifier is built for each output surface and must not throw.
TEST( SurfaceRemeshingDriver, a_closed_sliver_glued_on_a_line_edge_is_removed )
{
    // Each face of the box is copied, with a closed sliver glued on one of
    // its border edges: the sliver goes, the copy stays whole, and every
    // output surface has one fan per vertex, so that the model can be
    // edited.
    const ConstantMetric< 3 > metric{ 0.25 };
    auto run = remesh_to_lines( built_box(), metric );
    const auto surfaces = ids_of( run->data->input.surfaces() );
    internal::remesh_listed_surfaces( *run->data, surfaces,
        []( RemeshingData< BRep >& data, const Surface< 3 >& surface ) {
            return std::unique_ptr< Remesher >{ std::make_unique< SliverRemesher >(
                data, surface ) };
        } );
    // Manifold edges are also checked, so an edge left in three triangles would fail the check.
    SurfaceCheckOptions options;
    options.check_manifold_edges = true;
    for( const auto& surface : run->data->input.surfaces() )
    {
        const auto& output = output_mesh_of( *run, surface );
        EXPECT_EQ( output.nb_polygons(), surface.mesh().nb_polygons() );
        EXPECT_EQ( output.nb_vertices(), surface.mesh().nb_vertices() );
        EXPECT_TRUE( is_valid_triangulated_surface(
            dynamic_cast< const TriangulatedSurface< 3 >& >( output ), options ) );
    }
    EXPECT_TRUE( is_valid_brep( run->output ) );
    BRepBuilder builder{ run->output };
    BRepGeometricModifier modifier{ run->output, builder };
    for( const auto& surface : run->output.surfaces() )
    {
        EXPECT_NO_THROW( static_cast< void >( modifier.surface_modifier( surface ) ) );
    }
}

// The rule is checked three ways. A closed piece beside an open one goes, and its vertices 4 and 5
// go too, leaving {10..13}. A closed piece alone stays whole. Two open pieces both stay. Kept
// triangles keep their input order: square0 before square1, even with the tetrahedron between
// them.
TEST( SurfaceRemesher, closed_pieces_go_when_an_open_piece_remains )
{
    // Output vertices 0..5 with unique vertices 10..15: the square
    // 0-1-3-2 (open), the closed tetrahedron 0-1-4-5 glued on its edge
    // 0-1, and the triangle 4-5-3 (open).
    struct Case
    {
        const char* name;
        std::vector< std::array< index_t, 3 > > triangles;
        std::vector< std::array< index_t, 3 > > kept;
        std::vector< index_t > unique_vertices;
    };
    const std::array< index_t, 3 > square0{ 0, 1, 3 };
    const std::array< index_t, 3 > square1{ 0, 3, 2 };
    const std::vector< std::array< index_t, 3 > > tetrahedron{
        { 1, 0, 4 }, { 0, 1, 5 }, { 1, 4, 5 }, { 0, 5, 4 } };
    auto with = []( std::vector< std::array< index_t, 3 > > triangles,
                    const std::vector< std::array< index_t, 3 > >& more ) {
        triangles.insert( triangles.end(), more.begin(), more.end() );
        return triangles;
    };
    const std::vector< Case > cases{
        { "sliver on the square", with( { square0 }, with( tetrahedron, { square1 } ) ),
            { square0, square1 }, { 10, 11, 12, 13 } },
        { "closed piece alone", tetrahedron, tetrahedron, { 10, 11, 12, 13, 14, 15 } },
        { "two open pieces", { square0, square1, { 4, 5, 3 } },
            { square0, square1, { 4, 5, 3 } }, { 10, 11, 12, 13, 14, 15 } },
    };
    for( const auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        auto fixture = two_surfaces_sharing_a_line();
        const ConstantMetric< 3 > metric{ 1. };
        RemeshingRun run{ std::move( fixture.model ), metric };
        internal::prepare_remeshing( *run.data );
        Remesher::Impl state{ *run.data, run.data->input.surface( fixture.surface0 ) };
        for( const auto& point : { p3( 0, 0, 0 ), p3( 1, 0, 0 ), p3( 0, 1, 0 ), p3( 1, 1, 0 ),
                 p3( 0.5, -0.1, 0.1 ), p3( 0.5, 0.1, 0.2 ) } )
        {
            const auto v = state.output_builder->create_point( point );
            state.set_unique_vertex( v, 10 + v );
        }
        for( const auto& triangle : test_case.triangles )
        {
            state.output_builder->create_polygon( triangle );
        }
        // Adjacencies are computed before the cleanup, as SliverRemesher does after writing its
        // triangles.
        state.output_builder->compute_polygon_adjacencies();
        state.remove_closed_pieces();
        const auto& output = state.output_mesh;
        ASSERT_EQ( output.nb_polygons(), test_case.kept.size() );
        for( index_t p = 0; p < output.nb_polygons(); p++ )
        {
            const auto& expected = test_case.kept[p];
            for( const local_index_t k : { 0, 1, 2 } )
            {
                EXPECT_EQ( output.polygon_vertex( { p, k } ), expected[k] ) << p;
            }
        }
        EXPECT_EQ( state.result.unique_vertices, test_case.unique_vertices );
    }
}

// Surfaces are numbered by position in the list. The reported error is that of the lowest failing
// position, and only surfaces before it are registered. In "two failures", failing {4, 1} reports
// "failure 1" and registers only surface 0. In "empty before failure", the empty surface 3 comes
// before surface 5 and wins, so surfaces 0 to 2 are registered.
TEST( SurfaceRemeshingDriver, the_first_failure_in_surface_order_is_reported )
{
    struct Case
    {
        const char* name;
        std::set< index_t > empty;
        std::set< index_t > failing;
        std::string message;
        /// Surfaces before the first failure, registered.
        index_t nb_registered;
    };
    const std::vector< Case > cases{
        { "empty result", { 2 }, {}, "[SurfaceRemesher::remesh] Remeshed surface empty", 2 },
        { "two failures", {}, { 4, 1 }, "failure 1", 1 },
        { "empty before failure", { 3 }, { 5 },
            "[SurfaceRemesher::remesh] Remeshed surface empty", 3 },
    };
    for( const auto& test_case : cases )
    {
        SCOPED_TRACE( test_case.name );
        const ConstantMetric< 3 > metric{ 0.25 };
        auto run = remesh_to_lines( built_box(), metric );
        const auto surfaces = ids_of( run->data->input.surfaces() );
        EXPECT_EQ( error_of( [&] {
            internal::remesh_listed_surfaces( *run->data, surfaces,
                copying_maker( run->data->input, test_case.empty, test_case.failing ) );
        } ),
            test_case.message );
        for( index_t k = 0; k < surfaces.size(); k++ )
        {
            const auto& surface = run->data->input.surface( surfaces[k] );
            const auto& output = output_mesh_of( *run, surface );
            const ComponentID output_id{ Surface< 3 >::component_type_static(),
                internal::output_component_id( *run->data, surface.component_id() ) };
            // Starting from false when there are no vertices makes an output with nothing in it
            // count as unregistered.
            bool linked{ output.nb_vertices() > 0 };
            for( index_t v = 0; v < output.nb_vertices(); v++ )
            {
                linked = linked && run->output.unique_vertex( { output_id, v } ) != NO_ID;
            }
            EXPECT_EQ( linked, k < test_case.nb_registered ) << "surface " << k;
        }
    }
}

// Surfaces start in decreasing polygon count, with ties kept in list order. With cell counts 2, 6,
// 4, 6 that gives positions {1, 3, 2, 0}. Registration still follows list order, so unique
// vertices match a serial run.
TEST( SurfaceRemeshingDriver, tasks_start_largest_first_and_register_in_list_order )
{
    // Squares of 2 x 2, 6 x 6, 4 x 4 and 6 x 6 cells: the two largest start
    // first, in list order between them.
    const std::vector< index_t > resolutions{ 2, 6, 4, 6 };
    const ConstantMetric< 3 > metric{ 0.25 };
    auto run = remesh_to_lines( stacked_squares( resolutions ), metric );
    const auto surfaces = squares_by_height( run->data->input );
    ASSERT_EQ( surfaces.size(), resolutions.size() );
    const auto polygons = [&]( index_t k ) {
        return run->data->input.surface( surfaces[k] ).mesh().nb_polygons();
    };
    // The asserts pin the polygon-count ordering the expected start order relies on.
    ASSERT_EQ( polygons( 1 ), polygons( 3 ) );
    ASSERT_GT( polygons( 3 ), polygons( 2 ) );
    ASSERT_GT( polygons( 2 ), polygons( 0 ) );
    EXPECT_EQ( internal::largest_surfaces_first( *run->data, surfaces ),
        ( std::vector< index_t >{ 1, 3, 2, 0 } ) );
    internal::remesh_listed_surfaces( *run->data, surfaces, copying_maker( run->data->input ) );

    // The same surfaces remeshed and registered one after the other in list
    // order give every output vertex the same unique vertex.
    auto serial = remesh_to_lines( stacked_squares( resolutions ), metric );
    const auto serial_surfaces = squares_by_height( serial->data->input );
    const auto maker = copying_maker( serial->data->input );
    // remesh_surface_task reports to a progress logger; this one counts one step per surface.
    ProgressLogger logger{ "Serial surfaces", static_cast< index_t >( surfaces.size() ) };
    for( const auto& id : serial_surfaces )
    {
        // Each surface is remeshed and then registered before the next, in list order, giving the
        // reference numbering.
        const auto result = internal::remesh_surface_task(
            *serial->data, serial->data->input.surface( id ), logger, maker );
        internal::register_unique_vertices( serial->data->output_builder, result );
    }
    // Both runs must create the same number of unique vertices before the per-vertex comparison
    // makes sense.
    ASSERT_EQ( run->output.nb_unique_vertices(), serial->output.nb_unique_vertices() );
    for( index_t k = 0; k < surfaces.size(); k++ )
    {
        const auto& surface = run->data->input.surface( surfaces[k] );
        const auto& serial_surface = serial->data->input.surface( serial_surfaces[k] );
        const auto& output = output_mesh_of( *run, surface );
        ASSERT_EQ( output.nb_vertices(), output_mesh_of( *serial, serial_surface ).nb_vertices() );
        const ComponentID output_id{ Surface< 3 >::component_type_static(),
            internal::output_component_id( *run->data, surface.component_id() ) };
        const ComponentID serial_id{ Surface< 3 >::component_type_static(),
            internal::output_component_id( *serial->data, serial_surface.component_id() ) };
        for( index_t v = 0; v < output.nb_vertices(); v++ )
        {
            EXPECT_EQ( run->output.unique_vertex( { output_id, v } ),
                serial->output.unique_vertex( { serial_id, v } ) )
                << "surface " << k << " vertex " << v;
        }
    }

    // The largest surface fails too, and starts first: the failure reported
    // is still that of the first failed surface in list order.
    auto failing = remesh_to_lines( stacked_squares( resolutions ), metric );
    const auto failing_surfaces = squares_by_height( failing->data->input );
    EXPECT_EQ( error_of( [&] {
        internal::remesh_listed_surfaces( *failing->data, failing_surfaces,
            copying_maker( failing->data->input, {}, { 3, 2 } ) );
    } ),
        "failure 2" );
}
