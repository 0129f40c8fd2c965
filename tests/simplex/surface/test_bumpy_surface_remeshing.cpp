#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/model/brep.hpp>
#include <openorvane/mesh/surface_mesh_builder.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/model_library.hpp>

#include <tests/simplex/surface/bumpy_remeshing.hpp>
#include <tests/support/brep_checks.hpp>
#include <tests/support/brep_fixtures.hpp>
#include <tests/support/triangle_crossings.hpp>

namespace
{
    struct SeededRun
    {
        std::uint64_t seed;
        double angle;
    };

    void expect_valid_run( const SeededRun& run )
    {
        SCOPED_TRACE( "seed " + std::to_string( run.seed ) + ", angle "
                      + std::to_string( run.angle ) );
        try
        {
            const auto model = orvane::test::remesh_bumpy_surface( run.seed, run.angle );
            const auto problems = orvane::test::bumpy_surface_problems( model );
            EXPECT_TRUE( problems.empty() ) << problems.size() << " problems, first: "
                                            << problems.front();
        }
        catch( const orvane::OpenOrvaneException& error )
        {
            ADD_FAILURE() << error.what();
        }
    }
} // namespace

TEST( BumpySurfaceRemeshing, hole_pieces_whose_elements_share_macro_edges_are_remeshed )
{
    // Height fields whose front leaves holes bounded by elements that run
    // along one macro edge in opposite directions, so that closing each
    // element towards its chord stacks on the same edges; some also hold
    // paths that turn across their chords or pinch the piece.
    for( const auto& run : std::vector< SeededRun >{ { 994, 120. }, { 297, 120. }, { 1276, 120. },
             { 1341, 120. }, { 1408, 120. }, { 384, 1. }, { 623, 1. }, { 812, 1. },
             { 1368, 1. } } )
    {
        expect_valid_run( run );
    }
}

TEST( BumpySurfaceRemeshing, holes_left_by_the_plane_front_are_filled )
{
    // The plane front leaves a hole in one of this height field's pieces:
    // it is filled with the piece's own simplified triangles.
    expect_valid_run( { 515, 120. } );
}

TEST( BumpySurfaceRemeshing, triangles_enclosing_far_front_vertices_are_refused )
{
    // The front meets triangles whose sides enclose front vertices two sizes
    // or more from the apex: such a triangle is refused and the element is
    // closed later (or left to the hole pieces), not the whole remesh.
    for( const auto& run : std::vector< SeededRun >{ { 937, 120. }, { 1181, 120. } } )
    {
        expect_valid_run( run );
    }
}

TEST( BumpySurfaceRemeshing, relaxation_does_not_fold_steep_surfaces_over_line_corners )
{
    // Steep bumps where a flip, a collapse or a smoothing move passes the
    // relaxer's angle, normal and quality tests and yet folds the surface
    // over a corner of a line, so that its triangles cross.
    for( const auto& run :
        std::vector< SeededRun >{ { 957, 1. }, { 760, 120. }, { 1309, 120. } } )
    {
        expect_valid_run( run );
    }
}

TEST( BumpySurfaceRemeshing, one_edge_lines_inside_a_surface_keep_it_cut )
{
    // Relaxation shortens lines inside a surface (split at the feature
    // angle) down to one edge: the surface stays cut along it, the triangles
    // on its two sides facing each other unlinked.
    for( const auto& run : std::vector< SeededRun >{ { 86, 120. }, { 92, 120. } } )
    {
        expect_valid_run( run );
    }
}

TEST( BumpySurfaceRemeshing, model_check_lets_a_surface_stay_cut_along_its_inner_lines_only )
{
    // Two triangles facing each other along (0, 0, 0)-(1, 0, 0), their
    // adjacency unset: a cut, valid when a line inside the surface runs
    // along it and a fault otherwise.
    for( const bool inner_line : { true, false } )
    {
        SCOPED_TRACE( inner_line ? "along an inner line" : "along no line" );
        orvane::OpenOrvaneModelLibrary::initialize();
        orvane::BRep model;
        orvane::BRepBuilder builder{ model };
        builder.create_unique_vertices( 4 );
        const auto p = []( double x, double y ) {
            return orvane::Point< 3 >{ { x, y, 0 } };
        };
        const auto surface = orvane::test::add_linked_surface( model,
            { p( 0, 0 ), p( 1, 0 ), p( 0.5, 1 ), p( 0.5, -1 ) }, { { 0, 1, 2 }, { 1, 0, 3 } },
            { 0, 1, 2, 3 } );
        const auto mesh_builder = builder.surface_mesh_builder( surface );
        mesh_builder->unset_polygon_adjacent( { 0, 0 } );
        mesh_builder->unset_polygon_adjacent( { 1, 0 } );
        if( inner_line )
        {
            const auto line = orvane::test::add_linked_line( model, { p( 0, 0 ), p( 1, 0 ) }, { 0, 1 } );
            builder.add_line_surface_internal_relationship(
                model.line( line ), model.surface( surface ) );
        }
        auto options = orvane::test::open_surfaces();
        options.check_line_ends = false;
        const auto problems = orvane::test::brep_problems( model, options );
        std::size_t facing{ 0 };
        for( const auto& problem : problems )
        {
            facing += problem.find( "face each other" ) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ( facing, inner_line ? 0u : 1u ) << ( problems.empty() ? "" : problems.front() );
    }
}

TEST( BumpySurfaceRemeshing, crossing_check_reports_crossing_and_overlapping_triangles_only )
{
    // Surface 0: two triangles of the plane z = 0 sharing an edge (fine).
    // Surface 1: a vertical triangle piercing the first of them. Surface 2:
    // a triangle of the plane z = 0 sharing the corner (0, 0, 0) with
    // surface 0 and lying over its first triangle, also crossing surface 1.
    orvane::OpenOrvaneModelLibrary::initialize();
    orvane::BRep model;
    orvane::BRepBuilder{ model }.create_unique_vertices( 9 );
    const auto p = []( double x, double y, double z ) {
        return orvane::Point< 3 >{ { x, y, z } };
    };
    orvane::test::add_linked_surface( model, { p( 0, 0, 0 ), p( 4, 0, 0 ), p( 0, 4, 0 ), p( 4, 4, 0 ) },
        { { 0, 1, 2 }, { 1, 3, 2 } }, { 0, 1, 2, 3 } );
    orvane::test::add_linked_surface(
        model, { p( 1, 1, -1 ), p( 2, 1, -1 ), p( 1.5, 1, 1 ) }, { { 0, 1, 2 } }, { 4, 5, 6 } );
    orvane::test::add_linked_surface(
        model, { p( 0, 0, 0 ), p( 2, 1, 0 ), p( 1, 2, 0 ) }, { { 0, 1, 2 } }, { 0, 7, 8 } );
    const auto problems = orvane::test::crossing_triangle_pairs( model );
    std::size_t crossing{ 0 };
    std::size_t beyond{ 0 };
    for( const auto& problem : problems )
    {
        crossing += problem.find( " crosses " ) != std::string::npos ? 1 : 0;
        beyond += problem.find( "beyond their shared point" ) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ( problems.size(), 3u );
    EXPECT_EQ( crossing, 2u );
    EXPECT_EQ( beyond, 1u );
}
