/*
 * Collects every polygon of every surface mesh of the model as a three-corner face with its
 * axis-aligned bounding box and a readable name, then sorts the faces by their lowest x and sweeps
 * along x so that only pairs whose x ranges overlap reach the full box test. Surviving pairs go to
 * faulty_pair, which chooses an exact test by how many corners the two triangles share. Each
 * non-empty answer becomes one line of the result.
 */
#include <tests/support/triangle_crossings.hpp>

#include <algorithm>
#include <array>

#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/intersection_detection.hpp>
#include <openorvane/geometry/position.hpp>
#include <openorvane/mesh/surface_mesh.hpp>
#include <openorvane/model/surface.hpp>

namespace orvane
{
    namespace test
    {
        namespace
        {
            // One surface triangle with its bounding box per axis and the name used in problem
            // messages.
            struct Face
            {
                std::array< Point< 3 >, 3 > corners;
                std::array< double, 3 > low;
                std::array< double, 3 > high;
                std::string name;
            };

            // Intervals are compared as closed, so boxes that only touch on a face still meet and
            // touching triangles are still tested exactly.
            bool boxes_meet( const Face& a, const Face& b )
            {
                for( local_index_t axis = 0; axis < 3; axis++ )
                {
                    if( a.high[axis] < b.low[axis] || b.high[axis] < a.low[axis] )
                    {
                        return false;
                    }
                }
                return true;
            }

            /// Whether the side of `face` opposite its corner `shared`
            /// touches the other triangle.
            bool opposite_side_touches(
                const Face& face, local_index_t shared, const Triangle< 3 >& other )
            {
                // Corners after `shared` in cyclic order; for example shared = 0 gives the side
                // from corner 1 to corner 2.
                const Segment< 3 > side{ face.corners[( shared + 1 ) % 3],
                    face.corners[( shared + 2 ) % 3] };
                // Any answer but outside, including a touch on the other triangle's border, counts
                // as touching.
                return segment_triangle_intersection_detection( side, other ).first
                       != POSITION::outside;
            }

            std::string faulty_pair( const Face& a, const Face& b )
            {
                const Triangle< 3 > ta{ a.corners[0], a.corners[1], a.corners[2] };
                const Triangle< 3 > tb{ b.corners[0], b.corners[1], b.corners[2] };
                std::vector< std::pair< local_index_t, local_index_t > > shared;
                for( local_index_t i = 0; i < 3; i++ )
                {
                    for( local_index_t j = 0; j < 3; j++ )
                    {
                        // Corners are shared only when coordinates are exactly equal; points that
                        // are merely close are treated as distinct.
                        if( a.corners[i] == b.corners[j] )
                        {
                            shared.emplace_back( i, j );
                        }
                    }
                }
                if( shared.empty() )
                {
                    return triangle_triangle_intersection_detection( ta, tb )
                               ? a.name + " crosses " + b.name
                               : std::string{};
                }
                // Two or more shared corners fall through to the empty answer.
                if( shared.size() == 1 )
                {
                    const auto [i, j] = shared.front();
                    if( opposite_side_touches( a, i, tb ) || opposite_side_touches( b, j, ta ) )
                    {
                        return a.name + " meets " + b.name + " beyond their shared point";
                    }
                }
                return {};
            }
        } // namespace

        std::vector< std::string > crossing_triangle_pairs( const BRep& model )
        {
            std::vector< Face > faces;
            for( const auto& surface : model.surfaces() )
            {
                const auto& mesh = surface.mesh();
                for( index_t p = 0; p < mesh.nb_polygons(); p++ )
                {
                    Face face;
                    for( local_index_t v = 0; v < 3; v++ )
                    {
                        // Only local vertices 0 to 2 of each polygon are read.
                        face.corners[v] = mesh.point( mesh.polygon_vertex( { p, v } ) );
                    }
                    for( local_index_t axis = 0; axis < 3; axis++ )
                    {
                        face.low[axis] = std::min( { face.corners[0].value( axis ),
                            face.corners[1].value( axis ), face.corners[2].value( axis ) } );
                        face.high[axis] = std::max( { face.corners[0].value( axis ),
                            face.corners[1].value( axis ), face.corners[2].value( axis ) } );
                    }
                    face.name = "triangle " + std::to_string( p ) + " of surface "
                                + surface.id().string();
                    faces.push_back( std::move( face ) );
                }
            }
            // Sorting by low x lets the inner loop stop at the first face starting right of face
            // a's high x, since every later face starts at least as far right.
            std::sort( faces.begin(), faces.end(),
                []( const Face& a, const Face& b ) { return a.low[0] < b.low[0]; } );
            std::vector< std::string > problems;
            for( std::size_t a = 0; a < faces.size(); a++ )
            {
                // Uses <= so faces that only touch in x are kept; for example a.high[0] = 2 and
                // b.low[0] = 2 still go on to the box test.
                for( auto b = a + 1; b < faces.size() && faces[b].low[0] <= faces[a].high[0];
                     b++ )
                {
                    if( !boxes_meet( faces[a], faces[b] ) )
                    {
                        continue;
                    }
                    // An empty string means the pair meets only where allowed.
                    if( auto problem = faulty_pair( faces[a], faces[b] ); !problem.empty() )
                    {
                        problems.push_back( std::move( problem ) );
                    }
                }
            }
            return problems;
        }
    } // namespace test
} // namespace orvane
