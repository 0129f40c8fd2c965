#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/identifier.hpp>
#include <openorvane/basic/mapping.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/model/brep.hpp>

#include <explicit/problematic_elements.hpp>
#include <facade/mesher.hpp>
#include <facade/orvane_tamsel_library.hpp>

#include <tests/support/conformal_meshes.hpp>

// This program is linked as a host is: the exported library and the core
// model library only. Naming an exception type below in a catch clause, or
// calling its members, links only when the library exports them.
namespace
{
    using orvane::Point;

    orvane::BoundingBox< 3 > box()
    {
        orvane::BoundingBox< 3 > result;
        result.add_point( Point< 3 >{ { -1., -1., -1. } } );
        result.add_point( Point< 3 >{ { 3., 3., 3. } } );
        return result;
    }

    TEST( HostExceptionsTest, FailureOfTheLibraryIsCaughtByTheHost )
    {
        orvane_tamsel::OrvaneTamselLibrary::initialize();
        orvane_tamsel::Mesher mesher{ box() };
        orvane::test::TriangleSoup soup;
        soup.triangles.push_back( { soup.point( Point< 3 >{ { 0., 0., 0. } } ),
            soup.point( Point< 3 >{ { 1., 0., 0. } } ),
            soup.point( Point< 3 >{ { 2., 0., 0. } } ) } );
        const auto flat = soup.mesh();
        orvane::IdentifierBuilder{ *flat }.set_name( "flat" );
        try
        {
            mesher.add_surface( *flat );
            FAIL() << "no exception";
        }
        catch( const orvane::OpenOrvaneException& error )
        {
            EXPECT_NE( std::string{ error.what() }.find(
                           "Surface \"flat\" (" + flat->id().string() + ")" ),
                std::string::npos )
                << error.what();
        }
    }

    TEST( HostExceptionsTest, RemainingElementsAreCaughtByTheirOwnType )
    {
        // No small scene makes explicit modeling give up quickly: the
        // exception is built here, with the library's constructors, as the
        // modeler builds it, and thrown across a function boundary.
        const orvane::uuid input;
        const orvane::uuid component;
        orvane::ModelMappings mappings;
        mappings.mesh_elements_mapping.surfaces.map( { input, 0 }, { component, 4 } );
        mappings.mesh_elements_mapping.surfaces.map( { input, 1 }, { component, 5 } );
        orvane::internal::ProblematicElements elements;
        elements.surfaces[input] = { 1 };
        const auto throw_remaining = [&] {
            orvane::BRepExplicitModelerRemainingException error{ orvane::BRep{},
                orvane::ModelMappings{ mappings }, elements };
            throw orvane::BRepExplicitModelerRemainingException{ std::move( error ),
                " (on input Surface)" };
        };
        try
        {
            throw_remaining();
            FAIL() << "no exception";
        }
        catch( const orvane::BRepExplicitModelerRemainingException& error )
        {
            EXPECT_STREQ( error.what(),
                "[BRepExplicitModeler::build] There are remaining elements (polygons "
                "and/or edges) that are still invalid (intersecting other elements). "
                "(on input Surface)" );
            EXPECT_EQ( error.remaining.count(), 1 );
            EXPECT_EQ( error.remaining.surfaces.at( component ),
                std::vector< orvane::index_t >{ 5 } );
            EXPECT_TRUE( error.mappings.mesh_elements_mapping.surfaces.has_mapping_input(
                { input, 0 } ) );
            EXPECT_EQ( error.brep.nb_surfaces(), 0 );
        }
        // Caught as the library's base type too.
        EXPECT_THROW( throw_remaining(), orvane::OpenOrvaneException );
    }
} // namespace
