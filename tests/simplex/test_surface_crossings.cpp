#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/model/brep_builder.hpp>
#include <openorvane/model/surface.hpp>

#include <simplex/surface_crossings.hpp>

#include <tests/support/brep_fixtures.hpp>

namespace
{
    using namespace orvane;
    using namespace orvane::test;

    Point< 3 > point( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// Adds a one-triangle surface on new unique vertices.
    uuid add_triangle( BRep& model, const std::vector< Point< 3 > >& points )
    {
        const auto first = model.nb_unique_vertices();
        BRepBuilder{ model }.create_unique_vertices( 3 );
        return add_linked_surface( model, points, { { 0, 1, 2 } }, { first, first + 1, first + 2 } );
    }

    bool names( const internal::SurfaceCrossing& crossing, const uuid& a, const uuid& b )
    {
        return ( crossing.first == a && crossing.second == b )
               || ( crossing.first == b && crossing.second == a );
    }

    TEST( SurfaceCrossings, SurfacesMeetingOnlyAlongTheirLineDoNotCross )
    {
        const auto scene = two_surfaces_sharing_a_line();
        EXPECT_TRUE( internal::find_surface_crossings( scene.model ).empty() );
        EXPECT_TRUE( internal::find_surface_crossings( BRep{} ).empty() );
    }

    TEST( SurfaceCrossings, CrossingDuplicatedCollapsedAndUnsharedTouchingAreListed )
    {
        struct Case
        {
            const char* name;
            std::vector< Point< 3 > > triangle;
            bool with_surface0;
        };
        for( const auto& test_case : {
                 // Pierces surface0's first triangle from below.
                 Case{ "crossing", { point( 0.3, 0.2, -0.5 ), point( 0.35, 0.3, 0.5 ),
                                       point( 0.3, 0.4, -0.5 ) },
                     true },
                 // Touches surface0 at a point of its inside only.
                 Case{ "touching", { point( 0.4, 0.3, 0 ), point( 0.4, 0.2, 0.5 ),
                                       point( 0.45, 0.4, 0.5 ) },
                     true },
                 // Touches surface0's corner at a point 5e-7 away, one
                 // point for the tolerance but not a vertex the two share.
                 Case{ "touching at a vertex", { point( 0, 0, 5e-7 ), point( -0.5, -0.2, 0.5 ),
                                                   point( -0.3, -0.5, 0.4 ) },
                     true },
                 // Surface0's first triangle held a second time, on copies
                 // of its vertices.
                 Case{ "duplicated", { point( 0, 0, 0 ), point( 0.5, 0, 0 ), point( 0.5, 1, 0 ) },
                     true },
                 // Two vertices 1e-7 apart: the triangle collapses.
                 Case{ "collapsed", { point( 3, 3, 3 ), point( 3, 3, 3 + 1e-7 ),
                                        point( 4, 3, 3 ) },
                     false },
             } )
        {
            SCOPED_TRACE( test_case.name );
            auto scene = two_surfaces_sharing_a_line();
            const auto added = add_triangle( scene.model, test_case.triangle );
            const auto crossings = internal::find_surface_crossings( scene.model );
            ASSERT_FALSE( crossings.empty() );
            const auto other = test_case.with_surface0 ? scene.surface0 : added;
            EXPECT_TRUE( names( crossings.front(), added, other ) );
            const auto text = internal::describe_surface_crossings( crossings );
            EXPECT_NE( text.find( "Surface " + added.string() ), std::string::npos ) << text;
        }
    }

    TEST( SurfaceCrossings, TwoVerticesOfOneSurfaceWithinTheToleranceAreListed )
    {
        // A slit in one surface: two triangles share the vertex at the
        // origin and face each other across a wedge whose mouth is 8.1e-7
        // wide. The merge joins the two mouth vertices without dropping or
        // crossing a triangle, yet they are two vertices of the model.
        BRep model;
        BRepBuilder{ model }.create_unique_vertices( 5 );
        const auto surface = add_linked_surface( model,
            { point( 0, 0, 0 ), point( 0.5, -0.5, 0 ), point( 1, 0, 0 ),
                point( 1, 8.1e-7, 0 ), point( 0.5, 0.5, 0 ) },
            { { 0, 1, 2 }, { 0, 3, 4 } }, { 0, 1, 2, 3, 4 } );
        const auto crossings = internal::find_surface_crossings( model );
        ASSERT_EQ( crossings.size(), 1u );
        EXPECT_TRUE( names( crossings.front(), surface, surface ) );
        EXPECT_TRUE( crossings.front().point.inexact_equal( point( 1, 0, 0 ) ) );
    }

    TEST( SurfaceCrossings, CrossingOutputIsRemeshedOnceThenRefused )
    {
        using Mapping = ModelMapping< GenericMapping< uuid, uuid > >;
        const uuid first_input;
        const uuid second_input;
        const auto crossing_result = [&] {
            auto scene = two_surfaces_sharing_a_line();
            const auto added = add_triangle( scene.model,
                { point( 0.3, 0.2, -0.5 ), point( 0.35, 0.3, 0.5 ), point( 0.3, 0.4, -0.5 ) } );
            // The crossing surfaces come from two input surfaces.
            GenericMapping< uuid, uuid > surfaces;
            surfaces.map( first_input, scene.surface0 );
            surfaces.map( second_input, added );
            Mapping mapping;
            mapping.emplace( Surface< 3 >::component_type_static(), std::move( surfaces ) );
            return internal::MappedModel{ std::move( scene.model ), std::move( mapping ) };
        };
        const auto expect_refusal = [&]( const std::function< internal::MappedModel() >& run,
                                        const std::string& expected ) {
            auto usual = crossing_result();
            const auto crossings = internal::find_surface_crossings( std::get< 0 >( usual ) );
            ASSERT_FALSE( crossings.empty() );
            try
            {
                std::ignore =
                    internal::remesh_crossing_surfaces( std::move( usual ), crossings, run );
                ADD_FAILURE() << "no exception";
            }
            catch( const OpenOrvaneException& error )
            {
                const std::string message = error.what();
                EXPECT_EQ( message.rfind(
                               "[Mesher::build_and_mesh] The remeshed surfaces cross: ", 0 ),
                    0 )
                    << message;
                // Named by the input surfaces they come from (those of the
                // usual run here, since both runs map from the same inputs).
                EXPECT_NE( message.find( "from input surface " + first_input.string() ),
                    std::string::npos )
                    << message;
                EXPECT_NE( message.find( "from input surface " + second_input.string() ),
                    std::string::npos )
                    << message;
                EXPECT_NE( message.find( expected ), std::string::npos ) << message;
            }
        };
        // A repaired run that still crosses, or that fails, is refused.
        expect_refusal(
            [&] {
                return crossing_result();
            },
            "even after the line and surface repairs" );
        expect_refusal(
            []() -> internal::MappedModel {
                throw OpenOrvaneException{ "[Repair] gave up" };
            },
            "the line and surface repairs failed: [Repair] gave up" );

        // A repaired run without crossing is returned as it is.
        auto usual = crossing_result();
        const auto crossings = internal::find_surface_crossings( std::get< 0 >( usual ) );
        int nb_runs{ 0 };
        uuid clean_surface;
        const auto repaired =
            internal::remesh_crossing_surfaces( std::move( usual ), crossings, [&] {
                nb_runs++;
                auto clean = two_surfaces_sharing_a_line();
                clean_surface = clean.surface0;
                return internal::MappedModel{ std::move( clean.model ), Mapping{} };
            } );
        EXPECT_EQ( nb_runs, 1 );
        EXPECT_TRUE( std::get< 0 >( repaired ).has_component( clean_surface ) );
    }
} // namespace
