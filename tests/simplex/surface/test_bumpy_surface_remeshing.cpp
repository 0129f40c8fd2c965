#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>

#include <tests/simplex/surface/bumpy_remeshing.hpp>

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
             { 1341, 120. }, { 384, 1. }, { 623, 1. }, { 812, 1. }, { 1368, 1. } } )
    {
        expect_valid_run( run );
    }
}
