#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <openorvane/basic/logger.hpp>

#include <facade/mesher.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <tests/support/crossing_checks.hpp>
#include <tests/support/crossing_scenes.hpp>

// Randomly generated scenes of crossing, grazing and nearly coplanar
// surfaces meshed from end to end: every seed must mesh, and its output must
// be conformal, free of crossings and near-duplicate vertices, and cover its
// inputs. Seeds run from 0 upwards with none left out.

namespace
{
    using orvane::test::CrossingFamily;

#ifdef ORVANE_SANITIZED
    // The sanitizer build runs an order of magnitude slower: a few seeds
    // keep its memory and undefined-behaviour checks on these roads.
    constexpr std::uint64_t SEEDS_PER_FAMILY = 2;
#else
    // A scene takes 3 to 30 s today (median about 10 s): a dozen seeds per
    // family keeps the four families within a few minutes on two cores.
    // The sweep program (bench/crossing_sweep) runs hundreds.
    constexpr std::uint64_t SEEDS_PER_FAMILY = 12;
#endif

    class CrossingStressTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            orvane_tamsel::OrvaneTamselLibrary::initialize();
        }

        /// Meshes the listed seeds of the family (seeds 0 to
        /// SEEDS_PER_FAMILY - 1 when none are listed); every failure
        /// (exception or faulty output) is one line of the returned list.
        static std::vector< std::string > run_family( CrossingFamily family,
            std::vector< std::uint64_t > seeds = {},
            orvane::index_t nb_triangles = 0 )
        {
            if( seeds.empty() )
            {
                for( std::uint64_t seed = 0; seed < SEEDS_PER_FAMILY; seed++ )
                {
                    seeds.push_back( seed );
                }
            }
            std::vector< std::string > failures;
            for( const auto seed : seeds )
            {
                const auto scene =
                    orvane::test::crossing_scene( family, seed, nb_triangles );
                const auto start = std::chrono::steady_clock::now();
                try
                {
                    orvane_tamsel::Mesher mesher{ scene.box };
                    for( const auto& surface : scene.surfaces )
                    {
                        mesher.add_surface( *surface );
                    }
                    const auto [model, mapping] =
                        mesher.build_and_mesh( orvane_tamsel::MesherOptions{ scene.metric } );
                    const auto faults =
                        orvane::test::crossing_output_faults( model, mapping, scene.surfaces );
                    if( !faults.empty() )
                    {
                        failures.push_back(
                            absl::StrCat( scene.description, ": ", faults.summary() ) );
                    }
                }
                catch( const std::exception& error )
                {
                    failures.push_back(
                        absl::StrCat( scene.description, ": threw ", error.what() ) );
                }
                const std::chrono::duration< double > elapsed =
                    std::chrono::steady_clock::now() - start;
                orvane::Logger::log_info( "[crossing stress] ", scene.description, " in ",
                    elapsed.count(), " s" );
            }
            return failures;
        }

        static void expect_all_pass( CrossingFamily family,
            const std::vector< std::uint64_t >& seeds = {},
            orvane::index_t nb_triangles = 0 )
        {
            const auto failures = run_family( family, seeds, nb_triangles );
            std::string listed;
            for( const auto& failure : failures )
            {
                absl::StrAppend( &listed, "\n  ", failure );
            }
            EXPECT_TRUE( failures.empty() )
                << failures.size() << " of "
                << ( seeds.empty() ? SEEDS_PER_FAMILY : seeds.size() )
                << " seeds failed:" << listed;
        }
    };

    TEST_F( CrossingStressTest, RandomPlanes )
    {
        expect_all_pass( CrossingFamily::random_planes );
    }

    // Random planes whose outputs lost 0.1 to 0.8 % of an input's area: an
    // input edge cut through the background solid ran off its segment, and
    // the piece of its polygon covered part of a coplanar neighbour instead
    // of itself.
    TEST_F( CrossingStressTest, RandomPlanesKeepTheirArea )
    {
#ifdef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::random_planes, { 141 } );
#else
        expect_all_pass( CrossingFamily::random_planes, { 81, 104, 141, 192, 240, 253 } );
#endif
    }

    // A random-planes seed whose output surfaces crossed: bisecting the long
    // edges of a needle before remeshing put two vertices of one surface
    // 9.3e-7 apart, and two small surfaces meeting at a grazing angle got,
    // after smoothing, vertices 6e-7 apart at the same ring centre.
    TEST_F( CrossingStressTest, RandomPlanesKeepCloseVerticesApart )
    {
        expect_all_pass( CrossingFamily::random_planes, { 171 } );
    }

    // A random-planes seed with three macro vertices of one surface within
    // 1.2e-6 of each other at a border: merging two of them folded the
    // macro path of a front element back onto itself, so the element was
    // still listed on the border edge beside its end, and the surface
    // remesher found two ways out of that end and gave up.
    TEST_F( CrossingStressTest, RandomPlanesFrontPathFoldedAtItsEnd )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::random_planes, { 319 } );
#endif
    }

    TEST_F( CrossingStressTest, NearParallelPlanes )
    {
        expect_all_pass( CrossingFamily::near_parallel_planes );
    }

    // Near-parallel planes where a surface's corner stands a few 1e-6 off a
    // surface inserted after it, with its edges crossing that surface near
    // it (seed 889): the corner stayed off it, and the wedge between the
    // corner, the crossings of its edges and the crossing line, thinner
    // than 1e-6, held points no repair could merge until the remaining
    // elements threw.
    TEST_F( CrossingStressTest, CornerJustOffASurfaceInsertedAfterIt )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::near_parallel_planes, { 889 } );
#endif
    }

    // Near-parallel planes crossing at 1 to 4 degrees whose zones came back
    // pass after pass until the pass bound threw (or the run timed out): an
    // edge that an earlier pass left between two pieces of one input
    // triangle was kept as a border, so an edge of the other surface passing
    // within 1e-6 of it was snapped to it at a new vertex, one step further
    // along the crossing each pass; and where those pieces were joined, the
    // final swaps turned the edges leaving a common vertex of the two
    // surfaces into one passing by it, within 1e-6 of the other surface.
    TEST_F( CrossingStressTest, GrazingCrossingsSettle )
    {
#ifdef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::near_parallel_planes, { 22 } );
#else
        expect_all_pass( CrossingFamily::near_parallel_planes, { 13, 22, 23, 49, 55 } );
#endif
    }

    // Near-parallel planes whose remeshed surfaces cross: the run falls back
    // to the line and surface repairs, whose split of an edge that two
    // surfaces held folded one surface over itself (3 to 15 pairs of its
    // triangles), and the facade refused the output.
    TEST_F( CrossingStressTest, NearParallelPlanesRepairedWithoutFolds )
    {
#ifdef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::near_parallel_planes, { 0 } );
#else
        expect_all_pass( CrossingFamily::near_parallel_planes, { 0, 9, 14, 18, 19 } );
#endif
    }

#ifndef ORVANE_SANITIZED
    // Near-parallel bumpy planes whose remeshed surfaces cross: the surface
    // repair split an edge at the closest point of its input surface, which
    // lay past a side of a triangle around the edge and folded it over;
    // splitting the folded triangles never unfolded them, and the repair
    // gave up.
    TEST_F( CrossingStressTest, NearParallelPlanesRepairSplitsKeepOrientation )
    {
        expect_all_pass( CrossingFamily::near_parallel_planes, { 158 } );
    }
#endif

#ifndef ORVANE_SANITIZED
    // Near-parallel bumpy planes whose output kept one triangle that two
    // surfaces held (seed 485): after the flips that leave such a triangle
    // to one surface, an edge of a surface passing by a vertex of a line it
    // shares with another surface at a grazing angle was split at that
    // vertex, which gave it the other surface's triangle there; the
    // repaired road ended the same way and the facade refused the output.
    TEST_F( CrossingStressTest, LineVertexJoinsLeaveNoTriangleHeldTwice )
    {
        expect_all_pass( CrossingFamily::near_parallel_planes, { 485 } );
    }
#endif

#ifndef ORVANE_SANITIZED
    // Near-parallel planes whose last surface failed to go into the
    // background solid in every pass: along the line where it crosses an
    // exactly flat plane near one of that plane's input vertices, the
    // crossings of its triangle with the flat plane's edges lie a few 1e-6
    // apart, and the repairs kept bringing back an edge that skipped one of
    // them, which the repair, having split that edge once, could neither
    // split again nor collapse (its vertices tracked, or the collapse giving
    // back an edge removed before).
    TEST_F( CrossingStressTest, CrossingVerticesSlideAlongTheirLine )
    {
        expect_all_pass( CrossingFamily::near_parallel_planes, { 181, 250 } );
    }
#endif

#ifndef ORVANE_SANITIZED
    // Near-parallel planes (seed 685) where a row of one plane runs a few
    // 1e-6 off another at under a degree and crosses it: the first zone put
    // two of the row's vertices (3.5e-6 and 4.2e-6 off) onto the crossed
    // plane, moving with them the polygons around them that lay outside the
    // zone. Those met the pieces and the crossed plane in a wedge that every
    // later zone failed to insert, until the remaining elements threw.
    TEST_F( CrossingStressTest, ZonesTakeInThePolygonsTheirPiecesMove )
    {
        expect_all_pass( CrossingFamily::near_parallel_planes, { 685 } );
    }
#endif

    // Seeds whose zones were resolved but whose contacts came back pass
    // after pass until the 16-pass bound threw: the surface simplifier left,
    // beside a line where two surfaces cross, a sliver that the integration
    // deleted, reopening a gap next to the other surface.
    TEST_F( CrossingStressTest, ResolvedContactsStayResolved )
    {
#ifdef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::faulted_horizon, { 16 } );
#else
        expect_all_pass( CrossingFamily::faulted_horizon, { 16, 25, 47 } );
        expect_all_pass( CrossingFamily::random_planes, { 184 } );
#endif
    }

    // Faulted-horizon seeds where, beside the line where the horizon
    // crosses a fault a few 1e-5 from the fault's input vertices, the
    // simplifier left a sliver (height 2e-7 and 6e-7) whose only swap giving
    // triangles higher than 1e-6 turns a triangle over; the integration
    // deleted it. In seed 83 the slit's two sides, up to 1.2e-6 apart, got
    // vertices closer than 1e-6 once split for remeshing and the output was
    // refused; in seed 117 the gap's border stayed in contact with the
    // horizon pass after pass until the remaining-elements exception.
    TEST_F( CrossingStressTest, NoSlitBesideAFaultCrossing )
    {
        expect_all_pass( CrossingFamily::faulted_horizon, { 83, 117 } );
    }

    // Faulted horizons whose contacts came back pass after pass until the
    // 16-pass bound threw. Where a fault's input edge runs a few 1e-5 above
    // the line where it crosses the horizon, the surface simplifier swapped
    // in a needle of the fault whose side passed within 1e-6 of the horizon
    // at a vertex of that line (seeds 42, 55, 80, 111); in seed 63 one patch
    // of the fault kept a vertex of the input edge it shares with the next
    // patch, which had removed it.
    TEST_F( CrossingStressTest, SimplifiedPatchesStayOffEachOther )
    {
#ifdef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::faulted_horizon, { 55 } );
#else
        expect_all_pass( CrossingFamily::faulted_horizon, { 42, 55, 63, 80, 111 } );
#endif
    }

    // A faulted horizon whose zones made one solid vertex of a horizon
    // vertex and a fault vertex 3.6e-7 to 6.9e-7 apart while each mesh kept
    // its own point, which the merged search took for one vertex: the
    // elements around them stayed in conflict until the pass bound threw
    // the remaining elements.
    TEST_F( CrossingStressTest, PointsTheSolidJoinsBecomeOneVertex )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::faulted_horizon, { 127 } );
#endif
    }

    // A faulted horizon where a fault's row of input vertices lies a few
    // 1e-6 above the horizon, so the two surfaces cross a few 1e-6 below it
    // (seed 139): the horizon got a cap between two crossing points 3e-6
    // apart whose swap gave another cap; the swaps went back and forth until
    // the cap was deleted, leaving a crack the next passes never closed.
    TEST_F( CrossingStressTest, FaultRowJustAboveTheHorizon )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::faulted_horizon, { 139 } );
#endif
    }

    // A faulted horizon whose fault has an input vertex 1.6e-6 below the
    // horizon, its edge crossing the horizon 3.9e-6 from it (seed 146): the
    // edge's cut bent onto the horizon vertices around that crossing, 2.5e-6
    // and 3.9e-6 from the end, and the end piece laid along the horizon
    // failed its repairs in every pass until the remaining elements threw.
    TEST_F( CrossingStressTest, FaultTipJustBelowTheHorizon )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::faulted_horizon, { 146 } );
#endif
    }

    // A faulted horizon whose fault has a row of input vertices rising from
    // the horizon, 2.3e-7, 2e-6 and 4.1e-6 above it (seed 671): the first,
    // within 1e-6, went onto the horizon and the next two stayed, so the fault kept
    // a strip a few 1e-6 wide between that row and the line where it
    // crosses the horizon, cut into needles that failed their insertion
    // pass after pass until the remaining elements threw.
    TEST_F( CrossingStressTest, FaultRowRisingFromTheHorizon )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::faulted_horizon, { 671 } );
#endif
    }

    // Scenes that ran for minutes: polygons failed in clusters of vertices
    // a few 1e-6 apart, each failed attempt left its pieces and the edits
    // of the repair pass that gave up in the solid, and every later attempt
    // there started from a bigger cluster (random planes 286); an element
    // counted as inserted with such edits around it made the next search
    // find a bigger zone there, pass after pass (close sheets 12). In
    // faulted horizon 47 a needle triangle whose sides share the solid's
    // edges at its tip failed every time it was inserted again after a
    // roll-back, while the rest of its zone was resolved around it.
    TEST_F( CrossingStressTest, FailedInsertionsLeaveNothingBehind )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::random_planes, { 286 } );
        expect_all_pass( CrossingFamily::close_sheets, { 12 } );
        expect_all_pass( CrossingFamily::faulted_horizon, { 47, 53 } );
#endif
    }

    TEST_F( CrossingStressTest, FaultedHorizon )
    {
#ifdef ORVANE_SANITIZED
        // Seeds 0 and 1 take about a minute each under the sanitizers.
        expect_all_pass( CrossingFamily::faulted_horizon, { 4 } );
#else
        expect_all_pass( CrossingFamily::faulted_horizon );
#endif
    }

    // Disabled for its length: the twelve scenes pass (bench/crossing_sweep
    // runs them) but take about two minutes together, beyond the time CI
    // leaves this label.
    TEST_F( CrossingStressTest, DISABLED_CloseSheets )
    {
        expect_all_pass( CrossingFamily::close_sheets );
    }

    // Close sheets whose remeshed surfaces crossed: in seeds 5 and 17 the
    // two parallel sheets, 1.7e-7 to 2.9e-7 apart, triangulated small
    // patches of their overlap with different diagonals; in seeds 9 and 12
    // the sheets cross at about 0.08 degree and both lay the same triangles
    // on short lines bounding the patches they share beside their crossing.
    // In seed 148 two border lines of one sheet leave a corner 9e-5 radians
    // apart (a slit up to 1.8e-6 wide): remeshed each on its own, they got
    // points 8.1e-7 apart at equal distances from the corner.
    TEST_F( CrossingStressTest, CloseSheetsKeptApartAfterRemeshing )
    {
#ifdef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::close_sheets, { 5 } );
#else
        expect_all_pass( CrossingFamily::close_sheets, { 5, 9, 12, 17, 148 } );
#endif
    }

    // Close sheets where one sheet's edge passes within 1e-6 of an edge
    // of the other already inserted, without meeting it (seed 31): cut
    // straight, it left vertices of both sheets a few 1e-7 apart that the
    // epsilon pass could neither merge nor separate, pass after pass.
    TEST_F( CrossingStressTest, CloseSheetsNearCrossingsShareAVertex )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::close_sheets, { 31 } );
#endif
    }

    // Close sheets whose repair of degenerate triangles gave one sheet two
    // triangles on the same vertices (seed 64), which model building refused.
    TEST_F( CrossingStressTest, CloseSheetsRepairMakesNoTwins )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::close_sheets, { 64 } );
#endif
    }

    // Parallel sheets a little under 1e-6 apart (8.5e-7 in seed 97, 9.6e-7
    // in seed 188, both at 200 input triangles): every vertex of one sheet
    // lies within 1e-6 of the other, and the insertion repairs joined the
    // sheets piece by piece at points as near to others, until no edit was
    // left (remaining elements after 13 to 17 s; time-outs at 2,000
    // triangles).
    TEST_F( CrossingStressTest, SheetsJustUnderTheToleranceApartMeet )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::close_sheets, { 97, 188 }, 200 );
#endif
    }

    // Close sheets crossing at about 0.03 degree, 2e-6 apart in the middle
    // of the tilted one (seed 167): a polygon whose first attempt failed in
    // the middle of a repair went in on its second attempt, and the
    // tetrahedra of the first attempt kept their defects. The sheets'
    // facets there were closer than 1e-6, every pass handed them on as
    // crossing triangles, and the conflicts remained pass after pass.
    TEST_F( CrossingStressTest, CloseSheetsSecondAttemptsRepairTheFirst )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::close_sheets, { 167 } );
#endif
    }

    // Close sheets crossing at a few hundredths of a degree whose tilted
    // sheet has a row of input vertices 1.03e-6 (seed 437) and 1.39e-6
    // (seed 60) off the flat one, its edges crossing the flat sheet 9e-4
    // and 1.8e-3 from the row, beyond the reach that puts a vertex a few
    // 1e-6 off onto a crossed surface: kept off, the row and the crossings
    // of its edges made a wedge that the repairs could neither merge nor
    // separate, and its triangles failed their insertion pass after pass.
    TEST_F( CrossingStressTest, CloseSheetsRowJustOverTheToleranceGoesOntoTheOther )
    {
#ifndef ORVANE_SANITIZED
        expect_all_pass( CrossingFamily::close_sheets, { 60, 437 } );
#endif
    }
} // namespace
